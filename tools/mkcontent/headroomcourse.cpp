// The course of room over his head: where a crouched hero has no room to stand, and where the floor
// rises under a ceiling, for the tests and the walker to play every change of his state in.
#include "groundframe.h"
#include "randomlevel.h"

#include <cmath>

namespace
{
constexpr std::array<uint8_t, 3> kStone = {140, 135, 130}, kPlank = {150, 120, 80}, kWall = {165, 150, 125},
                                 kLadder = {100, 70, 40};

/// A corridor 160 wide inside, its walls 20 thick, from its mouth at z = 0 to z = kCorridorLong, its
/// floor rising along +z by kCorridorSlope degrees; its middle at x.
constexpr float kCorridorLong = 300.0f;
constexpr float kCorridorSlope = 17.0f;

void Corridor(RandomLevel& level, const std::string& what, float x)
{
    const float rise = kCorridorLong * float(std::tan(kCorridorSlope * 3.14159265 / 180.0));
    LevelShape floor = BoxShape(what + "'s floor", x - 80.0f, 0.0f, x + 80.0f, kCorridorLong, 0.0f, 0.0f, "w1l1_boards",
                           kPlank);
    floor.tops = {0.0f, rise, rise, 0.0f};
    level.shapes.push_back(floor);
    level.shapes.push_back(
        BoxShape(what + "'s west wall", x - 100.0f, 0.0f, x - 80.0f, kCorridorLong, 0.0f, 330.0f, "w1l1_wall", kStone));
    level.shapes.push_back(
        BoxShape(what + "'s east wall", x + 80.0f, 0.0f, x + 100.0f, kCorridorLong, 0.0f, 330.0f, "w1l1_wall", kStone));
}
} // namespace

RandomLevel HeadroomCourseLevel()
{
    RandomLevel level = YardLevel();
    // A crawl space 140 high, 160 wide inside and 240 deep, its mouth at z = 0: a crouched hero's
    // head passes under its slab, a standing one's does not.
    level.shapes.push_back(BoxShape("crawl space's west wall", -1280.0f, 0.0f, -1260.0f, 240.0f, 0.0f, 140.0f,
                               "w1l1_wall", kStone));
    level.shapes.push_back(BoxShape("crawl space's east wall", -1100.0f, 0.0f, -1080.0f, 240.0f, 0.0f, 140.0f,
                               "w1l1_wall", kStone));
    level.shapes.push_back(
        BoxShape("crawl space's slab", -1280.0f, 0.0f, -1080.0f, 240.0f, 140.0f, 170.0f, "w1l1_boards", kPlank));
    // Corridors whose floor rises 17 degrees: under a flat ceiling 190 over the mouth (his head goes
    // in and meets it further up), under a flat ceiling 165 over the mouth (his head meets its edge),
    // and under a ceiling stepped up 100 by 100 as the floor rises, 215 over the floor where each
    // step begins (184 where it ends: his head passes under all of it).
    const float rise = kCorridorLong * float(std::tan(kCorridorSlope * 3.14159265 / 180.0));
    Corridor(level, "rising corridor", -800.0f);
    level.shapes.push_back(BoxShape("rising corridor's ceiling", -900.0f, 0.0f, -700.0f, kCorridorLong, 190.0f, 220.0f,
                               "w1l1_boards", kPlank));
    Corridor(level, "low rising corridor", -400.0f);
    level.shapes.push_back(BoxShape("low rising corridor's ceiling", -500.0f, 0.0f, -300.0f, kCorridorLong, 165.0f,
                               195.0f, "w1l1_boards", kPlank));
    Corridor(level, "stepped corridor", 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        const float z0 = 100.0f * float(i), low = 215.0f + rise * z0 / kCorridorLong;
        level.shapes.push_back(BoxShape("stepped corridor's ceiling " + std::to_string(i + 1), -100.0f, z0, 100.0f,
                                   z0 + 100.0f, low, low + 30.0f, "w1l1_boards", kPlank));
    }
    // A tower 300 high with a ladder up its south face, under an awning 150 high and 100 deep over
    // the ladder's foot: crouched there, he has no room to take the ladder standing.
    level.shapes.push_back(BoxShape("ladder tower", 300.0f, 100.0f, 500.0f, 300.0f, 0.0f, 300.0f, "w1l1_wall", kWall));
    LevelShape ladder = BoxShape("awning's ladder", 370.0f, 90.0f, 430.0f, 100.0f, 0.0f, 300.0f, "w1l1_ladder", kLadder);
    ladder.ladderSide = 3;
    level.shapes.push_back(ladder);
    level.shapes.push_back(BoxShape("awning", 300.0f, -10.0f, 500.0f, 90.0f, 150.0f, 170.0f, "w1l1_boards", kPlank));
    LevelPanel top;
    top.corners = {{{370.0f, 300.0f, 100.0f}, {430.0f, 300.0f, 100.0f}, {430.0f, 430.0f, 100.0f},
                    {370.0f, 430.0f, 100.0f}}};
    level.panels.push_back(top);
    RandomLadder l;
    l.what = "awning's ladder";
    l.middle = {400.0f, 90.0f};
    l.normal = {0.0f, -1.0f};
    l.half = 30.0f;
    l.foot = 0.0f;
    l.top = 300.0f;
    level.ladders.push_back(l);
    // A second tower beside it, its ladder up its south face in the open.
    level.shapes.push_back(BoxShape("open tower", 600.0f, 100.0f, 760.0f, 300.0f, 0.0f, 300.0f, "w1l1_wall", kWall));
    LevelShape open = BoxShape("open ladder", 650.0f, 90.0f, 710.0f, 100.0f, 0.0f, 300.0f, "w1l1_ladder", kLadder);
    open.ladderSide = 3;
    level.shapes.push_back(open);
    LevelPanel openTop;
    openTop.corners = {{{650.0f, 300.0f, 100.0f}, {710.0f, 300.0f, 100.0f}, {710.0f, 430.0f, 100.0f},
                        {650.0f, 430.0f, 100.0f}}};
    level.panels.push_back(openTop);
    RandomLadder o = l;
    o.what = "open ladder";
    o.middle = {680.0f, 90.0f};
    level.ladders.push_back(o);
    // A platform a script lowers on to his head (160 square, 20 thick, its bottom 260 high).
    RandomBody platform;
    platform.name = "PLATFORM";
    platform.what = "a platform lowered on to him";
    platform.at = {900.0f, 260.0f, 0.0f};
    platform.size = {160.0f, 20.0f, 160.0f};
    level.bodies.push_back(platform);
    level.heroStart = {-1180.0f, 0.0f, -150.0f};
    return level;
}
