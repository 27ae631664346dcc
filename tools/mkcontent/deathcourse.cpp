// The death course: ground a soldier may be killed on that is not flat or not wide, each with
// guards posted where a dying man's body reaches past what is under his feet: slopes up to the
// ground snap's steepest, a ramp's and a stair's open side, a spiral stair's outer edge, a narrow
// bridge, a watchtower's edge and roofs over drops the fall's ground search reaches.
#include "groundframe.h"
#include "randomlevel.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace
{
constexpr double kPi = 3.14159265358979;
constexpr std::array<uint8_t, 3> kStone = {140, 135, 130}, kPlank = {150, 120, 80}, kWall = {165, 150, 125};

float Tan(float degrees)
{
    return float(std::tan(degrees * kPi / 180.0));
}

/// A block from (x0, z0) to (x1, z1), from low to high.
void Block(RandomLevel& level, const std::string& what, float x0, float z0, float x1, float z1, float low, float high,
           const char* texture = "w1l1_wall", std::array<uint8_t, 3> rgb = kStone)
{
    level.shapes.push_back(BoxShape(what, x0, z0, x1, z1, low, high, texture, rgb));
}

/// A slope from (x0, z0) to (x1, z1) rising along +z from the ground at z0 to rise at z1.
void Slope(RandomLevel& level, const std::string& what, float x0, float z0, float x1, float z1, float rise)
{
    LevelShape s;
    s.what = what;
    s.corners = {{x0, z0}, {x0, z1}, {x1, z1}, {x1, z0}};
    s.low = 0.0f;
    s.tops = {0.0f, rise, rise, 0.0f};
    s.texture = "w1l1_boards";
    s.rgb = kPlank;
    level.shapes.push_back(s);
}

/// A guard posted at a place, facing a heading (degrees from +z toward +x): he falls on his back,
/// his head the other way.
void Post(RandomLevel& level, const std::string& what, float x, float y, float z, float heading)
{
    RandomGuard g;
    g.name = "GUARD" + std::to_string(level.guards.size() + 1);
    g.what = what;
    g.at = {x, y, z};
    g.heading = heading;
    level.guards.push_back(g);
}
} // namespace

RandomLevel DeathCourseLevel(uint32_t seed)
{
    RandomLevel level = YardLevel();
    level.seed = seed;
    // Seed 0 is the course as described; another seed draws its slopes, widths, heights and where
    // and which way each guard stands.
    std::mt19937 random(seed * 2654435761u + 977u);
    const auto draw = [&](float fixed, float from, float to)
    { return seed == 0 ? fixed : std::uniform_real_distribution<float>(from, to)(random); };
    const auto heading = [&](float fixed)
    { return seed == 0 ? fixed : 15.0f * float(std::uniform_int_distribution<int>(0, 23)(random)); };
    // South: slopes 500 wide and 320 long rising north, from z = -1300. On each, a guard facing up
    // it (his head falls down it), one facing down it (his head falls up into it) and one facing
    // west across it 100 in from its east side (he lies along it, his head past the side's line).
    const float slopes[4] = {draw(20.0f, 5.0f, 30.0f), draw(40.0f, 30.0f, 50.0f), draw(58.0f, 50.0f, 62.0f),
                             draw(70.0f, 62.0f, 72.0f)};
    for (int i = 0; i < 4; ++i)
    {
        const float x = -1200.0f + 550.0f * float(i), z0 = -1300.0f, length = 320.0f;
        const float rise = length * Tan(slopes[i]);
        const std::string name = "slope of " + std::to_string(int(slopes[i])) + " degrees";
        Slope(level, name, x - 250.0f, z0, x + 250.0f, z0 + length, rise);
        const float z = z0 + 0.5f * length + draw(0.0f, -40.0f, 40.0f), y = (z - z0) * Tan(slopes[i]);
        Post(level, "facing up the " + name, x - 130.0f, y, z, heading(0.0f));
        Post(level, "facing down the " + name, x, y, z, heading(180.0f));
        Post(level, "facing across the " + name, x + 150.0f, y, z, heading(270.0f));
    }
    // East of them: a ramp 160 wide with an open east side, and an open stair 200 wide; on each a
    // guard 40 in from its east side facing west (his body falls out past the side), and on the
    // stair one facing up it across its steps.
    {
        const float x0 = 840.0f, x1 = 1000.0f, z0 = -1300.0f, length = 450.0f, angle = draw(30.0f, 15.0f, 45.0f);
        const float high = std::min(length * Tan(angle), 400.0f);
        Slope(level, "ramp of " + std::to_string(int(angle)) + " degrees", x0, z0, x1, z0 + length, high);
        const float y = draw(93.0f, 40.0f, 0.6f * high);
        Post(level, "facing west 40 in from the ramp's open side", x1 - 40.0f, y, z0 + y * length / high,
             heading(270.0f));
    }
    {
        const float x0 = 1120.0f, x1 = 1320.0f, z0 = -1300.0f;
        const float tread = draw(60.0f, 45.0f, 80.0f), rise = draw(30.0f, 15.0f, 38.0f);
        for (int k = 0; k < 6; ++k)
            Block(level, "open stair's step " + std::to_string(k + 1), x0, z0 + tread * float(k), x1,
                  z0 + tread * float(k + 1), 0.0f, rise * float(k + 1), "w1l1_boards", kPlank);
        Block(level, "open stair's landing", x0, z0 + 6.0f * tread, x1, z0 + 6.0f * tread + 150.0f, 0.0f, 6.0f * rise,
              "w1l1_boards", kPlank);
        Post(level, "facing west 40 in from the open stair's side on its third step", x1 - 40.0f, 3.0f * rise,
             z0 + 2.5f * tread, heading(270.0f));
        Post(level, "facing up the open stair on its fourth step", 0.5f * (x0 + x1) - 40.0f, 4.0f * rise,
             z0 + 3.5f * tread, heading(0.0f));
    }
    // Middle east: a spiral stair of twelve steps round a post, each a twelfth of a turn, from 30 to
    // 160 out; a guard on its sixth step 110 out facing the post (he falls outward).
    {
        const float cx = 1050.0f, cz = -200.0f, inner = 30.0f, outer = 160.0f, rise = draw(25.0f, 15.0f, 35.0f);
        Block(level, "spiral stair's post", cx - inner, cz - inner, cx + inner, cz + inner, 0.0f, 400.0f);
        for (int k = 0; k < 12; ++k)
        {
            const float a0 = float(k) * 30.0f, a1 = a0 + 30.0f;
            const auto at = [&](float r, float a)
            {
                const double t = a * kPi / 180.0;
                return std::array<float, 2>{cx + r * float(std::sin(t)), cz + r * float(std::cos(t))};
            };
            LevelShape s;
            s.what = "spiral stair's step " + std::to_string(k + 1);
            s.corners = {at(inner, a0), at(outer, a0), at(outer, 0.5f * (a0 + a1)), at(outer, a1), at(inner, a1)};
            s.low = 0.0f;
            s.tops = {rise * float(k + 1)};
            s.texture = "w1l1_boards";
            s.rgb = kPlank;
            level.shapes.push_back(s);
        }
        const float out = draw(110.0f, 70.0f, 140.0f);
        const double t = 165.0 * kPi / 180.0;
        Post(level, "facing the spiral stair's post on its sixth step", cx + out * float(std::sin(t)), 6.0f * rise,
             cz + out * float(std::cos(t)), heading(165.0f + 180.0f));
    }
    // North west: two towers 160 square joined by a bridge; a guard on the bridge facing along it,
    // and one facing across it.
    {
        const float z = 500.0f, high = draw(250.0f, 150.0f, 320.0f), half = 0.5f * draw(50.0f, 36.0f, 70.0f);
        Block(level, "bridge's west tower", -1000.0f, z - 80.0f, -840.0f, z + 80.0f, 0.0f, high);
        Block(level, "bridge's east tower", -400.0f, z - 80.0f, -240.0f, z + 80.0f, 0.0f, high);
        Block(level, "bridge", -840.0f, z - half, -400.0f, z + half, high - 20.0f, high, "w1l1_boards", kPlank);
        Post(level, "facing along the bridge", -680.0f, high, z, heading(90.0f));
        Post(level, "facing across the bridge", -560.0f, high, z, heading(0.0f));
    }
    // North: a watchtower; a guard 30 from its south edge facing north.
    {
        const float half = 0.5f * draw(160.0f, 120.0f, 230.0f), high = draw(400.0f, 250.0f, 500.0f);
        Block(level, "watchtower", 100.0f - half, 500.0f - half, 100.0f + half, 500.0f + half, 0.0f, high);
        Post(level, "30 from the watchtower's south edge, facing north", 100.0f, high, 530.0f - half, heading(0.0f));
    }
    // North east: two roofs over drops the fall's ground search reaches (a drop is more than 40, the
    // search 70); a guard on each 30 from its west edge facing east.
    {
        const float roofs[2] = {draw(55.0f, 41.0f, 69.0f), draw(65.0f, 41.0f, 69.0f)};
        for (int i = 0; i < 2; ++i)
        {
            const float z = 300.0f + 450.0f * float(i);
            const std::string name = "roof " + std::to_string(i + 1);
            Block(level, name, 700.0f, z - 150.0f, 1000.0f, z + 150.0f, 0.0f, roofs[i], "w1l1_wall", kWall);
            Post(level, "30 from the west edge of " + name + ", " + std::to_string(int(roofs[i])) + " high, facing east",
                 730.0f, roofs[i], z, heading(90.0f));
        }
    }
    // West: two guards on the ground; a crate made over where the first lies, a while after he is
    // killed, and one moved to and fro over where the second lies.
    {
        Post(level, "on the ground, a crate made over him", -1100.0f, 0.0f, -100.0f, heading(0.0f));
        Post(level, "on the ground, a crate moved over him", -800.0f, 0.0f, -100.0f, heading(0.0f));
        RandomBody made;
        made.name = "CRATE1";
        made.what = "a crate made over a dead man";
        made.at = {-1100.0f, 0.0f, -160.0f};
        made.size = {70.0f, 50.0f, 70.0f};
        made.made = 6.0f;
        level.bodies.push_back(made);
        RandomBody moved;
        moved.name = "CRATE2";
        moved.what = "a crate moved over a dead man";
        moved.at = {-650.0f, 0.0f, -160.0f};
        moved.to = {-800.0f, 0.0f, -160.0f};
        moved.size = {70.0f, 50.0f, 70.0f};
        moved.moves = true;
        level.bodies.push_back(moved);
    }
    level.tankAt = {-300.0f, -300.0f};
    level.tankHeading = 90.0f;
    level.tankSquare = 500.0f;
    level.heroStart = {-300.0f, 0.0f, 100.0f};
    return level;
}
