// Levels made at random: a yard of cells, each holding a feature drawn from the seed and turned to
// a heading of its own, and the first sector's script that makes the hero, the doors, the crates
// and the tank.
#include "randomlevel.h"

#include "groundframe.h"
#include "levelcontent.h"
#include "navgraphwriter.h"
#include "testsectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace
{
constexpr double kPi = 3.14159265358979;
constexpr std::array<uint8_t, 3> kWallColour = {165, 150, 125}, kRoofColour = {120, 60, 50},
                                 kLadderColour = {100, 70, 40}, kStoneColour = {140, 135, 130},
                                 kCrateColour = {140, 100, 50}, kPlankColour = {150, 120, 80};

class Maker
{
public:
    Maker(RandomLevel* level, uint32_t seed) : mLevel(level), mRandom(seed * 2654435761u + 12345u) {}

    float U(float from, float to) { return std::uniform_real_distribution<float>(from, to)(mRandom); }
    int I(int from, int to) { return std::uniform_int_distribution<int>(from, to)(mRandom); }
    bool Chance(float p) { return U(0.0f, 1.0f) < p; }
    /// A heading: a multiple of 15 degrees (the walker's camera pushes at those).
    float Heading() { return 15.0f * float(I(0, 23)); }
    std::mt19937& Random() { return mRandom; }

    /// A box of the frame from (x0, z0) to (x1, z1), from low to high. ladderSide: 1 for the side
    /// at z1 (looking along +z), -1 for none.
    void Box(const Place& p, const std::string& what, float x0, float z0, float x1, float z1, float low, float high,
             const char* texture, std::array<uint8_t, 3> rgb, int ladderSide = -1)
    {
        LevelShape s;
        s.what = Name(what);
        // Clockwise seen from above: up the west side, along the north, down the east.
        s.corners = {p.Map(x0, z0), p.Map(x0, z1), p.Map(x1, z1), p.Map(x1, z0)};
        s.low = low;
        s.tops = {high};
        s.texture = texture;
        s.rgb = rgb;
        s.ladderSide = ladderSide;
        mLevel->shapes.push_back(s);
    }
    /// A ramp of the frame: its width along x, rising along +z from the ground at z0 to rise at z1.
    void Ramp(const Place& p, const std::string& what, float x0, float z0, float x1, float z1, float rise)
    {
        LevelShape s;
        s.what = Name(what);
        s.corners = {p.Map(x0, z0), p.Map(x0, z1), p.Map(x1, z1), p.Map(x1, z0)};
        s.low = 0.0f;
        s.tops = {0.0f, rise, rise, 0.0f};
        s.texture = "w1l1_boards";
        s.rgb = kPlankColour;
        mLevel->shapes.push_back(s);
    }
    /// A ladder of the frame against a face looking along +z at z, its middle at x: a box of the
    /// width, 10 thick, from foot to top, climbed from its +z side; its top's rails over what is
    /// behind it (the roof), looking back along -z.
    void Ladder(const Place& p, const std::string& what, float x, float z, float width, float foot, float top)
    {
        const std::string name = Name(what);
        const float x0 = x - width / 2.0f, x1 = x + width / 2.0f;
        LevelShape s;
        s.what = name;
        s.corners = {p.Map(x0, z), p.Map(x0, z + kThickness), p.Map(x1, z + kThickness), p.Map(x1, z)};
        s.low = foot;
        s.tops = {top};
        s.texture = "w1l1_ladder";
        s.rgb = kLadderColour;
        s.ladderSide = 1;
        mLevel->shapes.push_back(s);
        LevelPanel panel;
        const P2 a = p.Map(x1, z), b = p.Map(x0, z);
        panel.corners = {
            {{a[0], top, a[1]}, {b[0], top, b[1]}, {b[0], top + 130.0f, b[1]}, {a[0], top + 130.0f, a[1]}}};
        mLevel->panels.push_back(panel);
        RandomLadder l;
        l.what = name;
        l.middle = p.Map(x, z + kThickness);
        l.normal = p.Turn(0.0f, 1.0f);
        l.half = width / 2.0f;
        l.foot = foot;
        l.top = top;
        mLevel->ladders.push_back(l);
    }
    /// A ladder's width.
    float LadderWidth() { return U(55.0f, 80.0f); }

    /// Parapets round a roof of the frame from (x0, z0) to (x1, z1) at height roof, leaving a gap
    /// on the +x side at z (a ladder's top there) unless gapZ is NaN.
    void Parapets(const Place& p, const std::string& what, float x0, float z0, float x1, float z1, float roof,
                  float gapSide, float gapAt, float gapHalf)
    {
        const float t = 15.0f, h = roof + U(50.0f, 110.0f);
        // Each side a wall; the side with the ladder in two parts round the gap. Sides: 0 west,
        // 1 north, 2 east, 3 south.
        struct Side
        {
            float ax0, az0, ax1, az1;
            bool alongZ;
        };
        const Side sides[4] = {{x0, z0 + t, x0 + t, z1 - t, true},
                               {x0, z1 - t, x1, z1, false},
                               {x1 - t, z0 + t, x1, z1 - t, true},
                               {x0, z0, x1, z0 + t, false}};
        for (int i = 0; i < 4; ++i)
        {
            const Side& s = sides[i];
            if (i != int(gapSide))
            {
                Box(p, what, s.ax0, s.az0, s.ax1, s.az1, roof, h, "w1l1_wall", kWallColour);
                continue;
            }
            const float from = s.alongZ ? s.az0 : s.ax0, to = s.alongZ ? s.az1 : s.ax1;
            const float g0 = gapAt - gapHalf, g1 = gapAt + gapHalf;
            if (g0 - from > 20.0f)
                s.alongZ ? Box(p, what, s.ax0, from, s.ax1, g0, roof, h, "w1l1_wall", kWallColour)
                         : Box(p, what, from, s.az0, g0, s.az1, roof, h, "w1l1_wall", kWallColour);
            if (to - g1 > 20.0f)
                s.alongZ ? Box(p, what, s.ax0, g1, s.ax1, to, roof, h, "w1l1_wall", kWallColour)
                         : Box(p, what, g1, s.az0, to, s.az1, roof, h, "w1l1_wall", kWallColour);
        }
    }

    /// The name of a part, with a number when the level has one of that name already.
    std::string Name(const std::string& what)
    {
        const int n = ++mNames[what];
        return n == 1 ? what : what + " " + std::to_string(n);
    }

    static constexpr float kThickness = 10.0f;

    // ---- The features, in their own frame, within 330 of its middle ---------------------------

    /// A house: four walls, a roof, a doorway with a door a script opens and shuts in its south
    /// wall (the door swings in), a ladder up its east wall, parapets or none.
    void House(const Place& p)
    {
        const float w = U(320.0f, 420.0f), d = U(320.0f, 420.0f), roof = U(270.0f, 420.0f), t = 20.0f;
        const float x0 = -w / 2.0f, x1 = w / 2.0f, z0 = -d / 2.0f, z1 = d / 2.0f;
        const float door = U(x0 + t + 20.0f, x1 - t - 20.0f - kLevelDoorWidth);
        const std::string what = Name("house");
        Box(p, what + "'s south wall", x0, z0, door, z0 + t, 0.0f, roof - 20.0f, "w1l1_boards", kWallColour);
        Box(p, what + "'s south wall", door + kLevelDoorWidth, z0, x1, z0 + t, 0.0f, roof - 20.0f, "w1l1_boards",
            kWallColour);
        Box(p, what + "'s lintel", door, z0, door + kLevelDoorWidth, z0 + t, kLevelDoorHeight + 2.0f, roof - 20.0f,
            "w1l1_boards", kWallColour);
        Box(p, what + "'s north wall", x0, z1 - t, x1, z1, 0.0f, roof - 20.0f, "w1l1_boards", kWallColour);
        Box(p, what + "'s west wall", x0, z0 + t, x0 + t, z1 - t, 0.0f, roof - 20.0f, "w1l1_boards", kWallColour);
        Box(p, what + "'s east wall", x1 - t, z0 + t, x1, z1 - t, 0.0f, roof - 20.0f, "w1l1_boards", kWallColour);
        Box(p, what + "'s roof", x0, z0, x1, z1, roof - 20.0f, roof, "w1l1_roof", kRoofColour);
        RandomDoor door0;
        door0.name = "DOOR" + std::to_string(mLevel->doors.size() + 1);
        const P2 hinge = p.Map(door, z0 + t / 2.0f);
        door0.hinge = {hinge[0], 0.0f, hinge[1]};
        door0.facing = p.heading;
        door0.shut = U(3.0f, 6.0f);
        door0.open = U(3.0f, 6.0f);
        mLevel->doors.push_back(door0);
        // A guard at the doorway: posted just inside it, in the leaf's swing, in every other house;
        // walking through it, in and out, in the others.
        RandomGuard guard;
        guard.name = "GUARD" + std::to_string(mLevel->guards.size() + 1);
        const float middle = door + kLevelDoorWidth / 2.0f;
        if (mLevel->doors.size() % 2 == 1)
        {
            guard.what = "a guard posted in " + door0.name + "'s swing";
            const P2 at = p.Map(middle, z0 + t + 45.0f);
            guard.at = {at[0], 0.0f, at[1]};
            guard.heading = p.heading + 180.0f;
        }
        else
        {
            guard.what = "a guard walking through " + door0.name + "'s doorway";
            const P2 out = p.Map(middle, z0 - 150.0f), in = p.Map(middle, z0 + 120.0f);
            guard.at = {out[0], 0.0f, out[1]};
            guard.to = {in[0], 0.0f, in[1]};
            guard.walks = true;
            guard.heading = p.heading;
        }
        mLevel->guards.push_back(guard);
        // The ladder on the east wall, climbed from the east.
        const float along = U(z0 + 60.0f, z1 - 60.0f), width = LadderWidth();
        Ladder(p.Sub(x1, along, 90.0f), what + "'s ladder", 0.0f, 0.0f, width, 0.0f, roof);
        if (Chance(0.5f))
            Parapets(p, what + "'s parapet", x0, z0, x1, z1, roof, 2, along, width / 2.0f + 60.0f);
    }

    /// A tower: a block from 300 to 600 high with a ladder up its south face, parapets or none.
    void Tower(const Place& p)
    {
        const float w = U(180.0f, 300.0f), d = U(180.0f, 300.0f), roof = U(300.0f, 600.0f);
        const std::string what = Name("tower");
        Box(p, what, -w / 2.0f, -d / 2.0f, w / 2.0f, d / 2.0f, 0.0f, roof, "w1l1_wall", kStoneColour);
        const float along = U(-w / 2.0f + 45.0f, w / 2.0f - 45.0f), width = LadderWidth();
        // Its face looking south: the frame turned round.
        Ladder(p.Sub(along, -d / 2.0f, 180.0f), what + "'s ladder", 0.0f, 0.0f, width, 0.0f, roof);
        if (Chance(0.5f))
            Parapets(p, what + "'s parapet", -w / 2.0f, -d / 2.0f, w / 2.0f, d / 2.0f, roof, 3, along,
                     width / 2.0f + 50.0f);
    }

    /// A tower of the given height with a ladder up its south face, parapets round its roof or not.
    void LadderTower(const Place& p, float roof, bool parapets)
    {
        const float w = 220.0f, d = 220.0f, width = 70.0f;
        const std::string what = Name("tower");
        Box(p, what, -w / 2.0f, -d / 2.0f, w / 2.0f, d / 2.0f, 0.0f, roof, "w1l1_wall", kStoneColour);
        Ladder(p.Sub(0.0f, -d / 2.0f, 180.0f), what + "'s ladder", 0.0f, 0.0f, width, 0.0f, roof);
        if (parapets)
            Parapets(p, what + "'s parapet", -w / 2.0f, -d / 2.0f, w / 2.0f, d / 2.0f, roof, 3, 0.0f,
                     width / 2.0f + 50.0f);
    }

    /// A platform from a step to two storeys high: a block with a ladder up its south face, and
    /// another up its north face now and then.
    void Platform(const Place& p)
    {
        const float w = U(200.0f, 340.0f), d = U(200.0f, 340.0f),
                    roof = Chance(0.5f) ? U(80.0f, 140.0f) : U(140.0f, 260.0f);
        const std::string what = Name("platform");
        Box(p, what, -w / 2.0f, -d / 2.0f, w / 2.0f, d / 2.0f, 0.0f, roof, "w1l1_wall", kStoneColour);
        Ladder(p.Sub(U(-w / 2.0f + 45.0f, w / 2.0f - 45.0f), -d / 2.0f, 180.0f), what + "'s ladder", 0.0f, 0.0f,
               LadderWidth(), 0.0f, roof);
        if (Chance(0.5f))
            Ladder(p.Sub(U(-w / 2.0f + 45.0f, w / 2.0f - 45.0f), d / 2.0f, 0.0f), what + "'s north ladder", 0.0f, 0.0f,
                   LadderWidth(), 0.0f, roof);
        // A low crate a script makes on its top a while in, its east side up to 20 short of the
        // edge: whoever stands by the drop then is put out of it, never over the edge.
        RandomBody b;
        b.name = "CRATE" + std::to_string(mLevel->bodies.size() + 1);
        b.what = "a crate made by a drop";
        const float side = U(60.0f, 90.0f);
        b.size = {side, U(30.0f, 60.0f), side};
        const P2 at = p.Map(w / 2.0f - side / 2.0f - U(0.0f, 20.0f), U(-d / 2.0f + side / 2.0f, d / 2.0f - side / 2.0f));
        b.at = {at[0], roof, at[1]};
        b.heading = p.heading;
        b.made = float(I(6, 12));
        mLevel->bodies.push_back(b);
    }

    /// Stairs of three to six steps of one rise round the step allowance up to a landing.
    void Stairs(const Place& p)
    {
        const int steps = I(3, 6);
        const float w = U(160.0f, 260.0f), tread = U(50.0f, 90.0f), rise = U(20.0f, 80.0f), landing = U(90.0f, 160.0f);
        const float z0 = -(steps * tread + landing) / 2.0f;
        const std::string what = Name("stairs");
        for (int k = 0; k < steps; ++k)
            Box(p, what + "' step " + std::to_string(k + 1), -w / 2.0f, z0 + k * tread, w / 2.0f, z0 + (k + 1) * tread,
                0.0f, (k + 1) * rise, "w1l1_boards", kPlankColour);
        Box(p, what + "' landing", -w / 2.0f, z0 + steps * tread, w / 2.0f, z0 + steps * tread + landing, 0.0f,
            steps * rise, "w1l1_boards", kPlankColour);
    }

    /// A ramp rising from the ground, to a landing or to an edge.
    void RampUp(const Place& p)
    {
        const float w = U(150.0f, 250.0f), length = U(250.0f, 430.0f), rise = U(60.0f, 200.0f);
        const bool landing = Chance(0.6f);
        const float z0 = -length / 2.0f - (landing ? 60.0f : 0.0f);
        const std::string what = Name("ramp");
        Ramp(p, what, -w / 2.0f, z0, w / 2.0f, z0 + length, rise);
        if (landing)
            Box(p, what + "'s landing", -w / 2.0f, z0 + length, w / 2.0f, z0 + length + 120.0f, 0.0f, rise,
                "w1l1_boards", kPlankColour);
    }

    /// An arch of two pillars under a lintel he walks under, and a wall with an overhang out of it
    /// at the height of his head or of his chest.
    void Arch(const Place& p)
    {
        const float gap = U(120.0f, 220.0f), side = U(30.0f, 60.0f), under = U(190.0f, 250.0f);
        const float top = under + U(30.0f, 80.0f), z = U(-220.0f, -120.0f);
        const std::string what = Name("arch");
        Box(p, what + "'s west pillar", -gap / 2.0f - side, z - side / 2.0f, -gap / 2.0f, z + side / 2.0f, 0.0f, under,
            "w1l1_wall", kStoneColour);
        Box(p, what + "'s east pillar", gap / 2.0f, z - side / 2.0f, gap / 2.0f + side, z + side / 2.0f, 0.0f, under,
            "w1l1_wall", kStoneColour);
        Box(p, what + "'s lintel", -gap / 2.0f - side, z - side / 2.0f, gap / 2.0f + side, z + side / 2.0f, under, top,
            "w1l1_wall", kStoneColour);
        const float wall = U(200.0f, 320.0f), below = U(110.0f, 200.0f), out = U(60.0f, 150.0f);
        const std::string overhang = Name("overhang");
        Box(p, overhang + "'s wall", -wall / 2.0f, 140.0f, wall / 2.0f, 160.0f, 0.0f, below + 60.0f, "w1l1_wall",
            kStoneColour);
        Box(p, overhang, -wall / 2.0f, 140.0f - out, wall / 2.0f, 140.0f, below, below + 25.0f, "w1l1_boards",
            kPlankColour);
    }

    /// Room for him only crouched, or only under his head: a crawl space (a slab on two walls, its
    /// underside 100 to 180 high), a low window (an opening from the ground up to 100 to 180 in a
    /// wall) and an overhang out of a wall at 100 to 180, each walked through or under along z.
    void Crawl(const Place& p)
    {
        const float t = 20.0f;
        const std::string space = Name("crawl space");
        const float under = U(100.0f, 180.0f), wide = U(110.0f, 170.0f), deep = U(120.0f, 240.0f);
        const float x0 = -320.0f, x1 = x0 + wide + 2.0f * t;
        Box(p, space + "'s west wall", x0, -deep / 2.0f, x0 + t, deep / 2.0f, 0.0f, under, "w1l1_wall", kStoneColour);
        Box(p, space + "'s east wall", x1 - t, -deep / 2.0f, x1, deep / 2.0f, 0.0f, under, "w1l1_wall", kStoneColour);
        Box(p, space + "'s slab", x0, -deep / 2.0f, x1, deep / 2.0f, under, under + U(20.0f, 40.0f), "w1l1_boards",
            kPlankColour);
        const std::string window = Name("low window");
        const float lintel = U(100.0f, 180.0f), opening = U(80.0f, 130.0f), top = lintel + U(40.0f, 100.0f);
        const float w0 = -60.0f, w1 = 150.0f, a = U(w0 + 20.0f, w1 - 20.0f - opening);
        Box(p, window + "'s wall", w0, -t / 2.0f, a, t / 2.0f, 0.0f, top, "w1l1_wall", kWallColour);
        Box(p, window + "'s wall", a + opening, -t / 2.0f, w1, t / 2.0f, 0.0f, top, "w1l1_wall", kWallColour);
        Box(p, window + "'s lintel", a, -t / 2.0f, a + opening, t / 2.0f, lintel, top, "w1l1_wall", kWallColour);
        const std::string overhang = Name("low overhang");
        const float below = U(100.0f, 180.0f), out = U(60.0f, 130.0f);
        Box(p, overhang + "'s wall", 200.0f, 150.0f, 320.0f, 170.0f, 0.0f, below + 60.0f, "w1l1_wall", kStoneColour);
        Box(p, overhang, 200.0f, 150.0f - out, 320.0f, 150.0f, below, below + 25.0f, "w1l1_boards", kPlankColour);
    }

    /// Two blocks with a gap round the hero's width between them.
    void Gap(const Place& p)
    {
        const float gap = U(45.0f, 120.0f);
        const std::string what = Name("gap");
        const float a = U(120.0f, 220.0f), b = U(120.0f, 220.0f);
        Box(p, what + "'s west block", -gap / 2.0f - a, -U(60.0f, 140.0f), -gap / 2.0f, U(60.0f, 140.0f), 0.0f,
            U(100.0f, 300.0f), "w1l1_wall", kStoneColour);
        Box(p, what + "'s east block", gap / 2.0f, -U(60.0f, 140.0f), gap / 2.0f + b, U(60.0f, 140.0f), 0.0f,
            U(100.0f, 300.0f), "w1l1_wall", kStoneColour);
    }

    /// Two thin walls meeting in an inner corner of any angle (a multiple of 15 degrees), two
    /// pillars and a thin wall.
    void Corner(const Place& p)
    {
        const float angle = 15.0f * float(I(1, 11));
        const float t = U(10.0f, 20.0f), high = U(150.0f, 300.0f);
        const std::string what = Name("corner");
        // Both walls from the corner's point (the frame's middle moved south-west), the second
        // turned by the angle from the first.
        const Place at = p.Sub(-60.0f, -60.0f, 0.0f);
        Box(at, what + "'s first wall", -t / 2.0f, -t / 2.0f, U(180.0f, 260.0f), t / 2.0f, 0.0f, high, "w1l1_wall",
            kWallColour);
        Box(at.Sub(0.0f, 0.0f, -angle), what + "'s second wall", -t / 2.0f, -t / 2.0f, U(180.0f, 260.0f), t / 2.0f,
            0.0f, high, "w1l1_wall", kWallColour);
        for (int i = 0; i < 2; ++i)
        {
            const float s = U(25.0f, 50.0f) / 2.0f;
            const P2 c = {U(-250.0f, 250.0f), U(150.0f, 250.0f)};
            Box(p, Name("pillar"), c[0] - s, c[1] - s, c[0] + s, c[1] + s, 0.0f, U(120.0f, 300.0f), "w1l1_wall",
                kStoneColour);
        }
        const float thin = U(8.0f, 14.0f) / 2.0f;
        Box(p.Sub(U(150.0f, 230.0f), U(-250.0f, -100.0f), 90.0f), Name("thin wall"), -U(80.0f, 130.0f), -thin,
            U(80.0f, 130.0f), thin, 0.0f, U(100.0f, 250.0f), "w1l1_wall", kWallColour);
    }

    /// Crates a script gives boxes to: low and high, one made while he plays, one moved to and
    /// fro, each turned its own way.
    void Crates(const Place& p)
    {
        const int count = I(3, 4);
        for (int i = 0; i < count; ++i)
        {
            RandomBody b;
            b.name = "CRATE" + std::to_string(mLevel->bodies.size() + 1);
            const bool high = i % 2 == 1;
            b.what = high ? "a high crate" : "a low crate";
            b.size = {U(60.0f, 120.0f), high ? U(150.0f, 220.0f) : U(30.0f, 60.0f), U(60.0f, 120.0f)};
            const P2 at = p.Map(-210.0f + 140.0f * float(i), U(-150.0f, 150.0f));
            b.at = {at[0], 0.0f, at[1]};
            b.heading = Heading();
            if (i == 2)
                b.made = float(I(6, 12));
            if (i == 3)
            {
                b.moves = true;
                const float x = -210.0f + 140.0f * float(i), toZ = U(-150.0f, 150.0f) > 0.0f ? -260.0f : 260.0f;
                const P2 to = p.Map(x, toZ);
                b.to = {to[0], 0.0f, to[1]};
                // A guard at rest where its side comes down over him whichever way it is turned.
                RandomGuard guard;
                guard.name = "GUARD" + std::to_string(mLevel->guards.size() + 1);
                guard.what = "a guard at " + b.name + "'s second place";
                const P2 at = p.Map(x - std::min(b.size[0], b.size[2]) / 2.0f, toZ);
                guard.at = {at[0], 0.0f, at[1]};
                guard.heading = p.heading;
                mLevel->guards.push_back(guard);
            }
            mLevel->bodies.push_back(b);
        }
    }

private:
    RandomLevel* mLevel;
    std::mt19937 mRandom;
    std::map<std::string, int> mNames;
};

std::string ToString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

std::string Vertex(float x, float y, float z)
{
    return "vertex(" + Number(x) + ", " + Number(y) + ", " + Number(z) + ")";
}

/// The heading's direction (x, z) as a vertex on the ground.
std::string Facing(float heading)
{
    const double r = heading * kPi / 180.0;
    return Vertex(float(std::sin(r)), 0.0f, float(std::cos(r)));
}

const char kScriptHead[] =
    "# A level made at random: the hero in the tank's square, the doors a timer opens and shuts, the\n"
    "# guards at their posts, the crates given boxes (one made a while in, one moved to and fro),\n"
    "# the tank standing.\n"
    "import scenaric, actors_type, skills, mark, event, pan_action, anim_set, map_states, target_path\n"
    "import weapon_rifle, weapon_pistol\n"
    "\n"
    "BODY = [(0, 110.0, None, (0.0, 90.0, 0.0), 0, 1),\n"
    "        (1, (50.0, 180.0, 40.0), None, (0.0, 90.0, 0.0), 0, 0)]\n"
    "STANCE = [(0, 35.0, None, (0.0, 90.0, 0.0), 0, 0)]\n"
    "DOOR_LEAF = [(1, (120.0, 228.0, 10.0), None, (60.0, 114.0, 0.0), 0, 0)]\n"
    "\n"
    "class Actor:\n"
    "    def __init__(self, name):\n"
    "        self.actorName = name\n"
    "\n";

const char kScriptBody[] =
    "class Door(Actor):\n"
    "    # Shut for its seconds, then open for its seconds, by turns, from the start.\n"
    "    def __init__(self, name, shut, opened):\n"
    "        Actor.__init__(self, name)\n"
    "        self.times = (shut, opened)\n"
    "        self.open = 0\n"
    "        self.seconds = 0.0\n"
    "    def tick(self, *args):\n"
    "        self.seconds += 0.5\n"
    "        if self.seconds < self.times[self.open]:\n"
    "            return\n"
    "        self.seconds = 0.0\n"
    "        self.open = 1 - self.open\n"
    "        skills.MoveDof(self, 2 if self.open else 3)\n"
    "\n"
    "def door(name, at, facing, shut, opened):\n"
    "    d = Door(name, shut, opened)\n"
    "    scenaric.CreateActor(d, actors_type.MobileDof)\n"
    "    scenaric.SetModelAndParameters(d, 'W1L1_DOOR01_WO', 'W1L1_DOOR01_MDF')\n"
    "    scenaric.SetPosition(d, at)\n"
    "    scenaric.SetOrientation(d, facing)\n"
    "    scenaric.SetFamily(d, 0x10000)\n"
    "    scenaric.LoadMoveCollisionSet(d, DOOR_LEAF)\n"
    "    scenaric.LoadShootCollisionSet(d, DOOR_LEAF)\n"
    "    skills.NewAddSkill(d, skills.MS_MOVE_DOF, None)\n"
    "    skills.LoopSkill(d, skills.MS_MOVE_DOF)\n"
    "    scenaric.AddEventActor(d, event.timer1, 0, d.tick, 0.5)\n"
    "    actors[name] = d\n"
    "    return d\n"
    "\n"
    "def crate(name, model, at, facing, size):\n"
    "    # A box of the size standing on its place, what walkers bump into and shots strike.\n"
    "    c = Actor(name)\n"
    "    scenaric.CreateActor(c, actors_type.MobileDof)\n"
    "    scenaric.SetModelAndParameters(c, model, 'W1L1_DOOR01_MDF')\n"
    "    scenaric.SetPosition(c, at)\n"
    "    scenaric.SetOrientation(c, facing)\n"
    "    scenaric.SetFamily(c, 0x10000)\n"
    "    box = [(1, size, None, (0.0, size[1] / 2.0, 0.0), 0, 0)]\n"
    "    scenaric.LoadMoveCollisionSet(c, box)\n"
    "    scenaric.LoadShootCollisionSet(c, box)\n"
    "    actors[name] = c\n"
    "    return c\n"
    "\n"
    "class Guard(Actor):\n"
    "    # At his post, or walking to and fro between it and his second place every few seconds;\n"
    "    # he never sees the hero.\n"
    "    def __init__(self, name, post, to):\n"
    "        Actor.__init__(self, name)\n"
    "        self.places = (post, to)\n"
    "        self.there = 0\n"
    "    def tick(self, *args):\n"
    "        if self.places[1] is None:\n"
    "            return\n"
    "        self.there = 1 - self.there\n"
    "        skills.PnjSetMoveTarget(self, self.places[self.there], target_path.NoAstar)\n"
    "        skills.PnjMAPSetState(self, map_states.Walk)\n"
    "\n"
    "def guard(name, at, facing, to):\n"
    "    g = Guard(name, at, to)\n"
    "    scenaric.CreateActor(g, actors_type.TsAnimActor)\n"
    "    scenaric.SetModel(g, 'EN_SOLDIER_MODEL')\n"
    "    scenaric.SetPosition(g, at)\n"
    "    scenaric.SetOrientation(g, facing)\n"
    "    scenaric.SetFamily(g, 4)\n"
    "    scenaric.SetEnemyFamily(g, 1)\n"
    "    scenaric.LoadShootCollisionSet(g, BODY)\n"
    "    scenaric.LoadMoveCollisionSet(g, STANCE)\n"
    "    scenaric.SetActorFrames(g, 'Upper_Torso', 'Head', 'Upper_Torso')\n"
    "    scenaric.SetMaxHitPoints(g, 60, 0)\n"
    "    scenaric.SetHitPoints(g, 60)\n"
    "    g.gun = Actor(name + '_RIFLE')\n"
    "    scenaric.CreateActor(g.gun, actors_type.WeaponShoot)\n"
    "    scenaric.SetModel(g.gun, 'W1L1_RIFLE_WO')\n"
    "    scenaric.SetActorCollideable(g.gun, 0)\n"
    "    weapon_rifle.Setup(g.gun, 40, 7, None)\n"
    "    scenaric.SetObjectInHand(g, g.gun)\n"
    "    skills.NewAddSkill(g, skills.MS_PNJMOVE, None)\n"
    "    skills.LoopSkill(g, skills.MS_PNJMOVE)\n"
    "    skills.PnjMAPSetState(g, map_states.Stand)\n"
    "    scenaric.AddEventActor(g, event.timer1, 0, g.tick, 6.0)\n"
    "    actors[name] = g\n"
    "    return g\n"
    "\n"
    "class Director(Actor):\n"
    "    # Every second: the crates whose time has come made, the moving ones moved every third.\n"
    "    def __init__(self):\n"
    "        Actor.__init__(self, 'Director')\n"
    "        self.seconds = 0\n"
    "    def tick(self, *args):\n"
    "        self.seconds += 1\n"
    "        for spec in CRATES:\n"
    "            name, model, at, facing, size, made, to = spec\n"
    "            if made and self.seconds == made:\n"
    "                crate(name, model, at, facing, size)\n"
    "            if to is not None and self.seconds % 3 == 0 and name in actors:\n"
    "                there = (self.seconds // 3) % 2 == 1\n"
    "                scenaric.SetPosition(actors[name], to if there else at)\n"
    "\n"
    "def begin(*args):\n"
    "    global hero, director\n"
    "    scenaric.LoadLevel('W1L1_LEVEL_WL')\n"
    "    scenaric.LoadAStar('W1L1_NAV_AS')\n"
    "    scenaric.LoadScenaricData('W1L1_SCE')\n"
    "    @HERO@\n"
    "    actors['TANK'] = tank('TANK', TANK_AT)\n"
    "    scenaric.SetOrientation(actors['TANK'], TANK_FACING)\n"
    "    for spec in DOORS:\n"
    "        door(*spec)\n"
    "    for spec in GUARDS:\n"
    "        guard(*spec)\n"
    "    for name, model, at, facing, size, made, to in CRATES:\n"
    "        if not made:\n"
    "            crate(name, model, at, facing, size)\n"
    "    director = Director()\n"
    "    scenaric.CreateActor(director, actors_type.TsDummyActor)\n"
    "    scenaric.AddEventActor(director, event.timer1, 0, director.tick, 1.0)\n"
    "    scenaric.CreateCameras()\n"
    "    scenaric.ShowInGameBoardControl()\n"
    "\n"
    "def end(*args):\n"
    "    pass\n"
    "\n"
    "scenaric.SetBeginEnd(begin, end)\n";

std::string CrateModelId(size_t index)
{
    return "RL_CRATE" + std::to_string(index + 1) + "_WO";
}

std::string LevelScript(const RandomLevel& level)
{
    std::string script = kScriptHead;
    script += kContentTankScript;
    script += "actors = {}\n";
    script += "HERO_START = " + Vertex(level.heroStart[0], level.heroStart[1], level.heroStart[2]) + "\n";
    script += "TANK_AT = " + Vertex(level.tankAt[0], 0.0f, level.tankAt[1]) + "\n";
    script += "TANK_FACING = " + Facing(level.tankHeading) + "\n";
    script += "DOORS = [\n";
    for (const RandomDoor& d : level.doors)
        script += "    ('" + d.name + "', " + Vertex(d.hinge[0], d.hinge[1], d.hinge[2]) + ", " + Facing(d.facing) +
                  ", " + Number(d.shut) + ", " + Number(d.open) + "),\n";
    script += "]\nGUARDS = [\n";
    for (const RandomGuard& g : level.guards)
        script += "    ('" + g.name + "', " + Vertex(g.at[0], g.at[1], g.at[2]) + ", " + Facing(g.heading) + ", " +
                  (g.walks ? Vertex(g.to[0], g.to[1], g.to[2]) : std::string("None")) + "),\n";
    script += "]\nCRATES = [\n";
    for (size_t i = 0; i < level.bodies.size(); ++i)
    {
        const RandomBody& b = level.bodies[i];
        script += "    ('" + b.name + "', '" + CrateModelId(i) + "', " + Vertex(b.at[0], b.at[1], b.at[2]) + ", " +
                  Facing(b.heading) + ", (" + Number(b.size[0]) + ", " + Number(b.size[1]) + ", " + Number(b.size[2]) +
                  "), " + std::to_string(int(b.made)) + ", " +
                  (b.moves ? Vertex(b.to[0], b.to[1], b.to[2]) : std::string("None")) + "),\n";
    }
    script += "]\n\n";
    std::string body = kScriptBody;
    body.replace(body.find("    @HERO@\n"), 11, ContentHeroScript("HERO_START"));
    body.insert(body.rfind("scenaric.SetBeginEnd"), level.script);
    return script + body;
}

/// Text kept for the life of the program (a group names its script by pointer).
const char* Keep(std::string text)
{
    static std::vector<std::unique_ptr<std::string>> kept;
    kept.push_back(std::make_unique<std::string>(std::move(text)));
    return kept.back()->c_str();
}
} // namespace

namespace
{
/// The ground and the yard's walls.
void Yard(RandomLevel& level, Maker& make)
{
    const float h = level.half;
    // The ground reaches under the walls.
    level.shapes.push_back(BoxShape("ground", -h - 20.0f, -h - 20.0f, h + 20.0f, h + 20.0f, -20.0f, 0.0f,
                                    kLevelGroundTexture, {110, 120, 80}));
    const Place yard;
    make.Box(yard, "north wall", -h - 20.0f, h, h + 20.0f, h + 20.0f, 0.0f, 300.0f, "w1l1_wall", {150, 140, 120});
    make.Box(yard, "south wall", -h - 20.0f, -h - 20.0f, h + 20.0f, -h, 0.0f, 300.0f, "w1l1_wall", {150, 140, 120});
    make.Box(yard, "east wall", h, -h, h + 20.0f, h, 0.0f, 300.0f, "w1l1_wall", {140, 130, 115});
    make.Box(yard, "west wall", -h - 20.0f, -h, -h, h, 0.0f, 300.0f, "w1l1_wall", {140, 130, 115});
}
} // namespace

RandomLevel RandomLevelOf(uint32_t seed)
{
    RandomLevel level;
    level.seed = seed;
    Maker make(&level, seed);
    const float h = level.half;
    Yard(level, make);
    // A grid of four by four cells; the tank has a square of two by two to itself, the hero
    // starting in it; every other cell holds a feature.
    constexpr int kCells = 4;
    const float cell = 2.0f * h / kCells;
    const int tankI = make.I(0, kCells - 2), tankJ = make.I(0, kCells - 2);
    level.tankSquare = 2.0f * cell;
    level.tankAt = {-h + cell * float(tankI + 1), -h + cell * float(tankJ + 1)};
    level.tankHeading = make.Heading();
    const double r = (level.tankHeading + 90.0f) * kPi / 180.0;
    level.heroStart = {level.tankAt[0] + 450.0f * float(std::sin(r)), 0.0f,
                       level.tankAt[1] + 450.0f * float(std::cos(r))};
    using Feature = void (Maker::*)(const Place&);
    std::vector<Feature> features = {&Maker::House, &Maker::Tower, &Maker::Platform, &Maker::Stairs,
                                     &Maker::RampUp, &Maker::Arch,  &Maker::Gap,      &Maker::Corner,
                                     &Maker::Crates, &Maker::Crawl};
    const Feature more[] = {&Maker::House,  &Maker::Platform, &Maker::Stairs, &Maker::RampUp, &Maker::Corner,
                            &Maker::Crates, &Maker::Tower,    &Maker::Gap,    &Maker::Arch,   &Maker::Crawl};
    while (features.size() < size_t(kCells * kCells - 4))
        features.push_back(more[make.I(0, int(std::size(more)) - 1)]);
    std::shuffle(features.begin(), features.end(), make.Random());
    size_t next = 0;
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j)
        {
            if ((i == tankI || i == tankI + 1) && (j == tankJ || j == tankJ + 1))
                continue;
            const Place p = {{-h + cell * (float(i) + 0.5f) + make.U(-30.0f, 30.0f),
                              -h + cell * (float(j) + 0.5f) + make.U(-30.0f, 30.0f)},
                             make.Heading()};
            (make.*features[next++])(p);
        }
    return level;
}

RandomLevel YardLevel()
{
    RandomLevel level;
    Maker make(&level, 0);
    Yard(level, make);
    level.tankAt = {0.0f, -1000.0f};
    level.tankHeading = 90.0f;
    level.tankSquare = 700.0f;
    level.heroStart = {0.0f, 0.0f, -500.0f};
    return level;
}

RandomLevel LadderCourseLevel()
{
    RandomLevel level;
    Maker make(&level, 0);
    Yard(level, make);
    // Towers round the yard's middle, where the tank stands: the heights from a step to many
    // storeys, the ladders looking every way, two of the roofs with parapets.
    const float heights[8] = {80.0f, 100.0f, 120.0f, 200.0f, 260.0f, 370.0f, 450.0f, 600.0f};
    const float places[8][2] = {{-900.0f, -900.0f}, {0.0f, -900.0f}, {900.0f, -900.0f}, {900.0f, 0.0f},
                                {900.0f, 900.0f},   {0.0f, 900.0f},  {-900.0f, 900.0f}, {-900.0f, 0.0f}};
    for (int i = 0; i < 8; ++i)
        make.LadderTower({{places[i][0], places[i][1]}, 45.0f * float(i)}, heights[i], i == 3 || i == 5);
    level.tankAt = {0.0f, 0.0f};
    level.tankHeading = 0.0f;
    level.tankSquare = 900.0f;
    // Before the lowest ladder, facing it.
    level.heroStart = {-900.0f, 0.0f, -1150.0f};
    return level;
}

RandomLevel PostureCourseLevel()
{
    RandomLevel level;
    Maker make(&level, 0);
    Yard(level, make);
    const Place yard;
    // West: a crawl space 140 high and 120 deep, 160 wide inside, its mouth at z = 0.
    make.Box(yard, "crawl space's west wall", -600.0f, 0.0f, -580.0f, 120.0f, 0.0f, 140.0f, "w1l1_wall",
             kStoneColour);
    make.Box(yard, "crawl space's east wall", -420.0f, 0.0f, -400.0f, 120.0f, 0.0f, 140.0f, "w1l1_wall",
             kStoneColour);
    make.Box(yard, "crawl space's slab", -600.0f, 0.0f, -400.0f, 120.0f, 140.0f, 170.0f, "w1l1_boards", kPlankColour);
    // Middle: a wall along z = 0 with a low window 120 wide, 125 high.
    make.Box(yard, "low window's wall", -300.0f, 0.0f, -60.0f, 20.0f, 0.0f, 250.0f, "w1l1_wall", kWallColour);
    make.Box(yard, "low window's wall", 60.0f, 0.0f, 300.0f, 20.0f, 0.0f, 250.0f, "w1l1_wall", kWallColour);
    make.Box(yard, "low window's lintel", -60.0f, 0.0f, 60.0f, 20.0f, 125.0f, 250.0f, "w1l1_wall", kWallColour);
    // East: an overhang 190 high out of a wall at z = 200 (his standing head's top, 182, passes under it).
    make.Box(yard, "overhang's wall", 400.0f, 200.0f, 600.0f, 220.0f, 0.0f, 235.0f, "w1l1_wall", kStoneColour);
    make.Box(yard, "overhang", 400.0f, 100.0f, 600.0f, 200.0f, 190.0f, 215.0f, "w1l1_boards", kPlankColour);
    // Far east: a wall along z = 600 with a high window 120 wide, its lintel's underside at 163,
    // between the bone of his head aimed standing and the head's top.
    make.Box(yard, "high window's wall", 700.0f, 600.0f, 790.0f, 620.0f, 0.0f, 250.0f, "w1l1_wall", kWallColour);
    make.Box(yard, "high window's wall", 910.0f, 600.0f, 1000.0f, 620.0f, 0.0f, 250.0f, "w1l1_wall", kWallColour);
    make.Box(yard, "high window's lintel", 790.0f, 600.0f, 910.0f, 620.0f, 163.0f, 250.0f, "w1l1_wall",
             kWallColour);
    level.tankAt = {0.0f, -1000.0f};
    level.tankHeading = 90.0f;
    level.tankSquare = 700.0f;
    level.heroStart = {-500.0f, 0.0f, -150.0f};
    return level;
}

RandomLevel LedgeCourseLevel()
{
    RandomLevel level;
    Maker make(&level, 0);
    Yard(level, make);
    // Platforms 64 high, 240 wide, turned 0, 25 and 50 degrees: walked off north from their top,
    // their edge is met square, 25 and 40 degrees off.
    const float headings[3] = {0.0f, 25.0f, 50.0f};
    for (int i = 0; i < 3; ++i)
        make.Box({{-800.0f + 500.0f * float(i), 300.0f}, headings[i]}, "ledge platform", -120.0f, -120.0f, 120.0f,
                 120.0f, 0.0f, 64.0f, "w1l1_boards", kPlankColour);
    // A ramp up to 200 rising toward 115 degrees: walked north down it, its side is met 25 degrees
    // off, where it stands about 66 high.
    make.Ramp({{800.0f, 300.0f}, 115.0f}, "ledge ramp", -100.0f, -150.0f, 100.0f, 150.0f, 200.0f);
    // A guard walking to and fro between a post on a fourth platform's top (turned 25 degrees) and a
    // place on the ground 150 north of its edge.
    make.Box({{800.0f, -300.0f}, 25.0f}, "guard's platform", -120.0f, -120.0f, 120.0f, 120.0f, 0.0f, 64.0f,
             "w1l1_boards", kPlankColour);
    RandomGuard guard;
    guard.name = "GUARD1";
    guard.what = "a guard walking off the guard's platform";
    guard.at = {800.0f, 64.0f, -300.0f};
    guard.to = {800.0f, 0.0f, -300.0f + 120.0f / std::cos(25.0f * float(kPi) / 180.0f) + 150.0f};
    guard.walks = true;
    level.guards.push_back(guard);
    // Guards walking to and fro between a post on the ground and the top of a rise turned 40
    // degrees: 68 high, just within the ground snap's reach (he steps up on to it), and 76, past it
    // (he is stopped before its side).
    const float rises[2] = {68.0f, 76.0f};
    for (int i = 0; i < 2; ++i)
    {
        const float x = -1100.0f + 500.0f * float(i);
        const std::string name = "rise " + std::to_string(int(rises[i]));
        make.Box({{x, -300.0f}, 40.0f}, name.c_str(), -100.0f, -100.0f, 100.0f, 100.0f, 0.0f, rises[i], "w1l1_boards",
                 kPlankColour);
        RandomGuard up;
        up.name = "GUARD" + std::to_string(i + 2);
        up.what = "a guard walking up on to the " + name;
        up.at = {x - 60.0f, 0.0f, -300.0f - 200.0f};
        up.to = {x, rises[i], -300.0f};
        up.walks = true;
        level.guards.push_back(up);
    }
    level.tankAt = {0.0f, -1000.0f};
    level.tankHeading = 90.0f;
    level.tankSquare = 700.0f;
    // The level's start sets him on the ground at the first platform's top's height with his middle
    // 3 north of its edge.
    level.heroStart = {-800.0f, 64.0f, 423.0f};
    return level;
}

std::vector<ContentGroup> ContentRandomLevelGroups(const RandomLevel& level)
{
    std::vector<ContentGroup> groups;
    for (const ContentGroup& group : ContentGroups())
        if (std::string(group.name) == "W1L1")
            groups.push_back(group);
    const float h = level.half;
    for (ContentResource& resource : groups.front().resources)
        if (std::string(resource.id) == "W1L1_WORLD_WW")
            resource.make = [shapes = level.shapes, panels = level.panels]
            { return LevelShapesWorldBytes(shapes, panels); };
        else if (std::string(resource.id) == "W1L1_NAV_AS")
            resource.make = [h, graph = level.graph]
            {
                const int32_t e = int32_t(h);
                return ToString(NavGraphWriter::Bytes(
                    NavGraphWriter::FromRectangles(graph.empty() ? std::vector<NavRect>{{-e, e, e, -e}} : graph)));
            };
    ContentGroup sector{"W1L1S01", {{"W1L1S01_PY", "w1l1s01.py", ContentKind::Script, {}, Keep(LevelScript(level))}}};
    for (size_t i = 0; i < level.bodies.size(); ++i)
    {
        const RandomBody& b = level.bodies[i];
        const std::string id = CrateModelId(i);
        std::string path = "w1l1s01\\crate" + std::to_string(i + 1) + ".dff";
        sector.resources.push_back({Keep(id), Keep(path), ContentKind::Data, {}, nullptr, [size = b.size] {
                                        return LevelCrateModelBytes(size, kCrateColour);
                                    }});
    }
    ContentAddTank(sector);
    groups.push_back(std::move(sector));
    return groups;
}

std::string ContentWriteRandomLevel(const std::string& folder, uint32_t seed)
{
    return ContentWriteGroups(folder, ContentRandomLevelGroups(RandomLevelOf(seed)));
}
