// The walker's cases and the levels they are placed on (walkercases.h).
#include "walkercases.h"

#include "walkerscene.h"

#include "levelcontent.h"
#include "tankcontent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace e2etest::walker
{

// Samples the run-up every 10 units from the start, so towards must be a unit vector for runUp to
// be a distance. At each sample the ground must lie within 1 of y and no box at his height may be
// nearer than kClear. The box he is to meet counts only at the start itself, since the push is
// meant to bring him up to it. An empty ignore exempts no box.
bool StartClear(const Level& level, V2 start, float y, V2 towards, float runUp, const Box* target,
                const std::string& ignore)
{
    // The extra 0.1 keeps rounding from dropping the last sample: a run-up of 10 is tested at 0
    // and 10, and a run-up of 0 at the start alone.
    for (float t = 0.0f; t <= runUp + 0.1f; t += 10.0f)
    {
        const V2 p = start + towards * t;
        if (std::fabs(Support(level, p, y) - y) > 1.0f)
            return false;
        for (const Box& b : level.boxes)
            if ((t == 0.0f || &b != target) && (ignore.empty() || b.what.find(ignore) == std::string::npos) &&
                Overlaps(b.low, b.Top(p), y) && FootprintDistance(b, p) < kClear)
                return false;
    }
    return true;
}

std::string SideName(V2 normal)
{
    const char* names[4] = {"north", "east", "south", "west"};
    const float heading = HeadingOf(normal);
    // The difference is wrapped before it is compared, so a heading just short of a full turn
    // still counts as north. Anything half a degree or more off the four axes falls through to the
    // number below.
    for (int i = 0; i < 4; ++i)
        if (std::fabs(Wrap(heading - 90.0f * float(i))) < 0.5f)
            return names[i];
    char text[32];
    // A negative wrapped heading is named as its positive equal: -45 becomes "315-degree".
    std::snprintf(text, sizeof text, "%.0f-degree", double(Wrap(heading) < 0.0f ? Wrap(heading) + 360.0f : heading));
    return text;
}

// Walks each side of each box and makes one face per uncovered span, so a side with a box against
// its middle can give two. CornerCases relies on the cut flags set here, and on unusable faces
// being missing from the list.
std::vector<Face> Faces(const Level& level)
{
    std::vector<Face> faces;
    for (size_t i = 0; i < level.boxes.size(); ++i)
    {
        const Box& b = level.boxes[i];
        // A ladder's top over a roof is met by the ladder's own cases: pushed at, it takes him
        // down the ladder, where the camera turns to look along it.
        if (b.what == "ground" || (b.what.find("ladder") != std::string::npos && b.low > kStep))
            continue;
        for (size_t side = 0; side < b.Sides(); ++side)
        {
            const V2 a = b.Corner(side), along = Unit(b.Corner(side + 1) - a), normal = b.Normal(side);
            const float length = Length(b.Corner(side + 1) - a);
            // A ramp's end at the ground is no face.
            if (std::max(b.Top(a), b.Top(b.Corner(side + 1))) - b.low < 5.0f)
                continue;
            for (const auto& [from, to] : FreeSpans(level.boxes, i, side))
            {
                // Spans narrower than 8 are dropped as too small to aim a case at.
                if (to - from < 8.0f)
                    continue;
                Face f;
                // The face points into level.boxes, so the level must outlive the faces and its
                // boxes must not be added to or moved while they are in use.
                f.box = &b;
                f.side = side;
                f.normal = normal;
                f.from = a + along * from;
                f.to = a + along * to;
                // An end counts as cut only when it stops more than half a unit short of the box's
                // own corner. On a side 200 long with a free span from 0 to 120, cutFrom is false
                // and cutTo is true, which makes the far end an inner corner in CornerCases.
                f.cutFrom = from > 0.5f;
                f.cutTo = to < length - 0.5f;
                f.what = b.what + "'s " + SideName(normal) + " face";
                if (f.cutFrom || f.cutTo)
                {
                    char part[64];
                    // Along an axis the part is named by world coordinates, smaller first
                    // whichever way the side runs. On a slanted side neither coordinate alone
                    // describes it, so distances from the side's first corner are given instead.
                    if (std::fabs(along.x) < 1e-3f || std::fabs(along.z) < 1e-3f)
                    {
                        const bool alongZ = std::fabs(along.z) > 0.5f;
                        const float u = alongZ ? f.from.z : f.from.x, v = alongZ ? f.to.z : f.to.x;
                        std::snprintf(part, sizeof part, " (%s %.0f to %.0f)", alongZ ? "z" : "x",
                                      double(std::min(u, v)), double(std::max(u, v)));
                    }
                    else
                        std::snprintf(part, sizeof part, " (%.0f to %.0f along it)", double(from), double(to));
                    f.what += part;
                }
                // Faces he can stand before: ground at their foot and room before them.
                const V2 before = (f.from + f.to) * 0.5f + normal * 60.0f;
                // Only one point is probed, 60 out from the span's middle: the ground there must
                // be level with the box's bottom, and no other solid at that height may be within
                // 20. A start elsewhere along the face still has to pass StartClear.
                bool room = std::fabs(Support(level, before, b.low) - b.low) <= 1.0f;
                for (const Box& o : level.boxes)
                    if (&o != &b && o.what != "ground" && Overlaps(o.low, o.Top(before), b.low) &&
                        FootprintDistance(o, before) < 20.0f)
                        room = false;
                if (room)
                    faces.push_back(f);
            }
        }
    }
    return faces;
}

// Turns the inward direction -n by a degrees toward t; a negative angle leans away from t. With n
// = (0, 1), t = (1, 0) and a = 30 the result is about (0.5, -0.87).
V2 Lean(V2 n, V2 t, float a)
{
    const double r = a * kPi / 180.0;
    return Unit(n * float(-std::cos(r)) + t * float(std::sin(r)));
}

// Tries five angles on each face and keeps those for which a clear start is found. The draws come
// from the caller's generator, and how many are taken depends on how many starts are refused, so
// an edit to the level also shifts what is drawn later.
std::vector<Case> FaceCases(const Level& level, uint32_t seed, std::mt19937& random)
{
    std::vector<Case> cases;
    int turn = int(seed % 2);
    for (const Face& f : Faces(level))
    {
        const V2 along = Unit(f.to - f.from);
        const float length = Length(f.to - f.from);
        for (const float angle : {0.0f, 30.0f, -30.0f, 60.0f, -60.0f})
        {
            Case c;
            c.kind = "face";
            // The turn advances even when the case is later dropped, so a seed of the other parity
            // swaps one key and two for every face and angle. As there are five angles, an odd
            // number, the same angle also alternates from one face to the next.
            c.pair = (turn++ % 2) == 1;
            const V2 d = Lean(f.normal, along, angle);
            c.push = c.facing = HeadingOf(d);
            c.y = f.box->low;
            bool found = false;
            for (int attempt = 0; attempt < 16 && !found; ++attempt)
            {
                // Draws stay 20 away from each end, which leaves no range on a face of 40 or less;
                // there the middle is used, and every attempt tries the same start.
                const float t = length <= 40.0f ? length * 0.5f
                                                : std::uniform_real_distribution<float>(20.0f, length - 20.0f)(random);
                // Dividing by the cosine of the slant makes the run-up gain the same distance
                // toward the face at every angle: 10 head-on, 20 at 60 degrees. He therefore
                // starts 50 from the face each time, kContact plus kRunUp. The floor of 0.5 bounds
                // the run at 20.
                const float run = kRunUp / std::max(0.5f, -Dot(d, f.normal));
                c.start = f.from + along * t + f.normal * kContact - d * run;
                found = StartClear(level, c.start, c.y, d, run, f.box);
            }
            if (!found)
                continue;
            char what[240];
            // A positive angle leans toward f.to, so the end named in the text depends on which
            // way the face runs as well as on the angle's sign.
            if (angle == 0.0f)
                std::snprintf(what, sizeof what, "%s met head-on with %s", f.what.c_str(),
                              c.pair ? "two keys" : "one key");
            else
                std::snprintf(what, sizeof what, "%s met at %d degrees toward its %s end with %s", f.what.c_str(),
                              int(std::fabs(angle)),
                              (angle > 0) == (along.x + along.z > 0) ? "east or north" : "west or south",
                              c.pair ? "two keys" : "one key");
            c.what = what;
            cases.push_back(c);
        }
    }
    return cases;
}

// For example 52 becomes 45 and 53 becomes 60.
float Round15(float heading)
{
    return Wrap(15.0f * std::round(heading / 15.0f));
}

// Looks at both ends of every face. A cut end is an inner corner, with the cutting box's side as
// the second face; an uncut end is an outer corner, with the box's own neighbouring side. Both
// then share the same steps: build the ways to push, round each to a heading the camera can give,
// and keep those with a clear start.
std::vector<Case> CornerCases(const Level& level, uint32_t seed)
{
    std::vector<Case> cases;
    const std::vector<Face> faces = Faces(level);
    int turn = int(seed % 2) + 1;
    // An outer corner is reached from both faces that meet there, so its position, rounded to
    // whole units, is remembered and the second visit skipped. Inner corners are not entered here.
    std::set<std::pair<long, long>> done;
    for (const Face& f : faces)
        for (int end = 0; end < 2; ++end)
        {
            const V2 corner = end ? f.to : f.from;
            const bool cut = end ? f.cutTo : f.cutFrom;
            const V2 u = Unit(end ? f.to - f.from : f.from - f.to); // along the face past the corner
            // The other face's outward normal: the side of the box that cuts this one there, or
            // the box's own next side.
            V2 other, pastOther;
            if (cut)
            {
                // A probe 2 past the cut and half a unit out from the face: the box that covers
                // the face from there on contains this point.
                const V2 beyond = corner + u * 2.0f + f.normal * 0.5f;
                const Box* cutter = nullptr;
                for (const Box& o : level.boxes)
                    if (&o != f.box && o.what != "ground" && o.Inside(beyond) &&
                        Overlaps(o.low, o.Top(beyond), f.box->low))
                        cutter = &o;
                if (!cutter)
                    continue;
                // Finds the cutter's side that the probe lies least deep behind. As the probe is
                // just past the cut, that is normally the side he sees rising from the face.
                float nearest = 1e9f;
                for (size_t i = 0; i < cutter->Sides(); ++i)
                    if (const float in = -Dot(beyond - cutter->Corner(i), cutter->Normal(i)); in < nearest)
                        nearest = in, other = cutter->Normal(i);
                // A cutter's side looking away from the face is no corner into it.
                if (Dot(other, u) > -0.05f)
                    continue;
            }
            else
            {
                // Adding Sides() - 1 steps back one side without the unsigned index going below
                // zero: for side 0 of a four-sided box it gives 3.
                const size_t next = end ? f.side + 1 : f.side + f.box->Sides() - 1;
                other = f.box->Normal(next % f.box->Sides());
                const V2 far = end ? f.box->Corner(f.side + 2) : f.box->Corner(f.side + f.box->Sides() - 1);
                pastOther = Unit(corner - far);
                // The neighbouring side must itself be in the list of faces, with an end at this
                // corner. Otherwise he has no room on that side and cannot walk round.
                bool standable = false;
                for (const Face& g : faces)
                    if (g.box == f.box && Dot(g.normal, other) > 0.99f &&
                        (Length(g.from - corner) < 0.5f || Length(g.to - corner) < 0.5f))
                        standable = true;
                if (!standable)
                    continue;
                if (!done.insert({std::lround(corner.x), std::lround(corner.z)}).second)
                    continue;
            }
            const V2 middle = Unit(f.normal + other);
            // Normals that point opposite ways cancel out and leave no middle direction to push
            // along.
            if (Length(f.normal + other) < 0.1f)
                continue;
            // One way to meet a corner: d is the wanted push, and aim is where his middle should
            // be at contact, from which the start is worked back.
            struct Way
            {
                V2 d, aim;
                std::string how;
            };
            std::vector<Way> ways;
            if (cut)
            {
                // His middle a contact's distance from both faces, along the middle.
                const float reach = std::min(400.0f, kContact / (Length(f.normal + other) * 0.5f));
                // Half the length of the summed normals is the cosine between the middle and
                // either normal, so this distance along the middle leaves him kContact from both
                // faces. In a right-angled corner it is 40 / 0.707, about 57; the cap of 400 holds
                // it in for very sharp corners.
                const V2 aim = corner + middle * reach;
                for (const float a : {0.0f, 30.0f, -30.0f})
                    ways.push_back({Lean(middle, {-middle.z, middle.x}, a), aim,
                                    a == 0.0f ? "along its middle" : "30 degrees off its middle"});
            }
            else
            {
                // An outer corner gets five ways: this one straight at the edge, and two angles
                // along each face, aimed 15 short of the corner so that he touches the face first
                // and then slides round.
                ways.push_back({middle * -1.0f, corner + middle * kContact, "along its middle"});
                // Along either face toward the corner: t points along it past the corner.
                for (const auto& [n, t] : {std::pair{f.normal, u}, std::pair{other, pastOther}})
                    for (const float a : {30.0f, 60.0f})
                        ways.push_back({Lean(n, t, a), corner - t * 15.0f + n * kContact,
                                        std::to_string(int(a)) + " degrees along a face toward it"});
            }
            for (const Way& w : ways)
            {
                Case c;
                c.kind = "corner";
                c.pair = (turn++ % 2) == 1;
                c.push = c.facing = Round15(HeadingOf(w.d));
                c.y = f.box->low;
                // Backed off along the rounded heading and not along w.d, so the run still passes
                // through the aim point after rounding.
                c.start = w.aim - Dir(c.push) * kRunUp;
                // Half the run-up is shorter than StartClear's 10-unit step, so only the start
                // itself is tested, and there the corner's own box counts too.
                if (!StartClear(level, c.start, c.y, Dir(c.push), kRunUp * 0.5f, f.box))
                    continue;
                char what[240];
                std::snprintf(what, sizeof what, "the %s corner of %s at %.0f %.0f met %s with %s",
                              cut ? "inner" : "outer", f.box->what.c_str(), double(corner.x), double(corner.z),
                              w.how.c_str(), c.pair ? "two keys" : "one key");
                c.what = what;
                cases.push_back(c);
            }
        }
    return cases;
}

// Builds each case through the add helper, which drops those whose start is blocked or has no
// ground at the height asked for. Starts at the foot use ladder.foot and starts on the roof use
// ladder.top.
std::vector<Case> LadderCases(const Level& level, const Ladder& ladder)
{
    std::vector<Case> cases;
    const V2 in = ladder.normal * -1.0f, along = ladder.Along();
    // Stands in for a refused case, so that a caller can write to what add returns without
    // checking whether the case was kept.
    Case none;
    // Only the start is tested, and boxes whose name holds the ladder's name are no obstacle, as
    // many starts lie close to it. The pointer returned goes into the vector and holds only until
    // the next add.
    const auto add = [&](const std::string& what, V2 start, float y, V2 push, bool pair, long frames, long pushed)
    {
        // A start inside a parapet or a wall beside the ladder is left out.
        if (!StartClear(level, start, y, push, 0.0f, nullptr, ladder.what))
            return &none;
        Case c;
        c.kind = "ladder";
        c.what = what;
        c.start = start;
        c.y = y;
        c.push = c.facing = HeadingOf(push);
        c.pair = pair;
        c.frames = frames;
        c.pushFrames = pushed;
        cases.push_back(c);
        return &cases.back();
    };
    const V2 front = ladder.middle + ladder.normal * 90.0f;
    // A climb's frames: a step of 100 takes about ten, the start and the end twenty each.
    const long climb = 45 + long((ladder.top - ladder.foot) / 100.0f * 10.0f);
    // The climb grows with the ladder's height: a rise of 300 gives 45 + 30 = 75 frames of pushing
    // in a case of 78. The three extra frames are the one he is put in and two to stop.
    add(ladder.what + " walked at head-on and held to its top with one key", front, ladder.foot, in, false, climb + 3,
        climb);
    add(ladder.what + " walked at head-on and held to its top with two keys", front, ladder.foot, in, true, climb + 3,
        climb);
    for (const float a : {30.0f, -30.0f, 60.0f, -60.0f})
    {
        // Each start lies 60 back along the slant from a point kContact before the ladder, so the
        // runs all head for the same point. The two 60-degree cases use two keys.
        const V2 d = Lean(ladder.normal, along, a);
        add(ladder.what + " walked at " + std::to_string(int(std::fabs(a))) + " degrees from its " +
                (a > 0 ? "one side" : "other side"),
            ladder.middle + ladder.normal * kContact - d * 60.0f, ladder.foot, d, std::fabs(a) > 45.0f, 17, 14);
    }
    // He starts 110 beyond one end of the ladder and is pushed back across its front, at 35 and at
    // 60 from the wall; the further line uses two keys.
    for (const float side : {1.0f, -1.0f})
        for (const float off : {35.0f, 60.0f})
            add("walked past " + ladder.what + " along the wall from its " + (side > 0 ? "one end" : "other end") +
                    ", " + std::to_string(int(off)) + " from the wall",
                ladder.middle + along * (side * (ladder.half + 110.0f)) + ladder.normal * off, ladder.foot,
                along * -side, off > 50.0f, 17, 14);
    add("stood before " + ladder.what + " with no key", ladder.middle + ladder.normal * 45.0f, ladder.foot, in, false,
        12, 0);
    Case* keys =
        add(ladder.what + " climbed part way, then each key held on it", front, ladder.foot, in, false, 86, 18);
    // Filled in before the next add, which could move the vector's storage and leave the pointer
    // dangling. If the start was refused, the keys go to the unused none.
    keys->after = {{kW, 12}, {kS, 12}, {kA, 12}, {kD, 12}, {kS, 12}};
    const V2 roof = ladder.middle - ladder.normal * 70.0f;
    add(ladder.what + "'s top walked at from the roof and held down to its foot", roof, ladder.top, ladder.normal,
        false, climb + 3, climb);
    for (const float a : {30.0f, -30.0f})
    {
        // Leaning from the inward direction turns the push outward, so he walks from the roof
        // toward the ladder's top and the edge.
        const V2 d = Lean(in, along, a);
        add(ladder.what + "'s top walked at from the roof at 30 degrees",
            ladder.middle - ladder.normal * 30.0f - d * 40.0f, ladder.top, d, true, 17, 14);
    }
    // The line lies 30 in from the ladder: 70 back to the roof point, then 40 toward the edge.
    // Where the roof ends before the start, add finds no ground at ladder.top and leaves the case
    // out.
    for (const float side : {1.0f, -1.0f})
        add("walked past " + ladder.what + "'s top along the roof's edge",
            roof + along * (side * (ladder.half + 110.0f)) + ladder.normal * 40.0f, ladder.top, along * -side, side < 0,
            17, 14);
    return cases;
}

// Takes the level by value, so the caller's own keeps its doorway open. The leaf reaches from the
// hinge toward +x and is centred on the hinge in z.
Level WithShutDoor(Level level)
{
    const float lo[3] = {kLevelDoorHinge[0], 0.0f, kLevelDoorHinge[2] - kLevelDoorThickness * 0.5f};
    const float hi[3] = {kLevelDoorHinge[0] + kLevelDoorWidth, kLevelDoorHeight,
                         kLevelDoorHinge[2] + kLevelDoorThickness * 0.5f};
    level.boxes.push_back(Rect("the door's leaf", lo, hi));
    return level;
}

// Recognises the low parts by the start of their names, so a renamed part silently gets no cases.
// Each is paired with a wall of its own kind, which gives the direction to walk.
std::vector<Case> CrawlCases(const Level& level)
{
    std::vector<Case> cases;
    const auto middleOf = [](const Box& b)
    {
        V2 m{};
        for (const V2& c : b.corners)
            m = m + c * (1.0f / float(b.corners.size()));
        return m;
    };
    for (const Box& b : level.boxes)
    {
        // The low part (a crawl space's slab, a low window's lintel, a low overhang) and the
        // nearest wall of its kind (the generator numbers the parts' names apart).
        std::string kind;
        bool through = true;
        if (b.what.rfind("crawl space", 0) == 0 && b.what.find("'s slab") != std::string::npos)
            kind = "crawl space";
        else if (b.what.rfind("low window", 0) == 0 && b.what.find("'s lintel") != std::string::npos)
            kind = "low window";
        else if (b.what.rfind("low overhang", 0) == 0 && b.what.find("'s") == std::string::npos)
            kind = "low overhang", through = false;
        else
            continue;
        // An overhang's name has no "'s", and the failed search then keeps the whole name.
        const std::string name = b.what.substr(0, b.what.find("'s"));
        // Several spaces of one kind may share a level, so the wall whose middle is nearest is
        // taken; a part with no wall of its kind is skipped.
        const Box* w = nullptr;
        for (const Box& x : level.boxes)
            if (x.what.rfind(kind, 0) == 0 && x.what.find("wall") != std::string::npos &&
                (!w || Length(middleOf(x) - middleOf(b)) < Length(middleOf(*w) - middleOf(b))))
                w = &x;
        if (!w)
            continue;
        const V2 middle = middleOf(b), toWall = Unit(middleOf(*w) - middle);
        // Through a slab or a lintel: square to the way to its wall; under an overhang: toward it.
        const V2 way = through ? V2{-toWall.z, toWall.x} : toWall;
        // How far the part extends from its middle along the walk. A slab 100 deep has a reach of
        // 50, so he starts 50 + 40 + 30 = 120 from its middle, 70 before its edge.
        float reach = 0.0f;
        for (const V2& c : b.corners)
            reach = std::max(reach, std::fabs(Dot(c - middle, way)));
        for (const float sign : through ? std::vector<float>{1.0f, -1.0f} : std::vector<float>{1.0f})
        {
            Case c;
            c.kind = "crawl";
            c.what = name + (through ? " gone through crouched" : " gone under crouched") + " (" +
                     std::to_string(int(b.low)) + " high)" + (sign > 0.0f ? "" : " the other way");
            c.start = middle - way * (sign * (reach + kContact + 30.0f));
            c.push = c.facing = HeadingOf(way * sign);
            c.crouched = true;
            c.pushFrames = 60;
            // The wait for the crouch is added to the push: 60 + 20 + 3 = 83 frames.
            c.frames = c.pushFrames + kCrouchFrames + 3;
            // The height is 0 and no box is exempt, so these cases need ground at level 0 and a
            // run-up clear even of the part he is to pass.
            if (StartClear(level, c.start, 0.0f, way * sign, kRunUp, nullptr))
                cases.push_back(c);
        }
    }
    return cases;
}

// Makes eight cases, two spots each standing and crouched, aimed and snapped. No start is tested
// for room here.
std::vector<Case> ShotCases(const Level& level)
{
    struct Spot
    {
        const char* what;
        V2 at;
        float facing;
    };
    const Spot spots[] = {
        {"at the wreck's hull from beside it", {kTankHalfWidth + 330.0f, 0.0f}, -90.0f},
        {"past a fallen soldier at a living guard behind the wreck", {0.0f, kShotFallen[1] - 180.0f}, 0.0f}};
    std::vector<Case> cases;
    for (const Spot& spot : spots)
        for (const bool crouched : {false, true})
            for (const bool aimed : {true, false})
            {
                Case c;
                c.kind = "shot";
                c.what = std::string("fired ") + (aimed ? "aimed" : "snapped as his aim comes up") +
                         (crouched ? ", crouched, " : ", standing, ") + spot.what;
                c.frameOf = "TANK";
                c.start = spot.at;
                c.facing = spot.facing;
                // The start and facing stay in the tank's frame, while push and world are turned
                // by the tank's heading: with the tank at 90, a facing of -90 becomes a push of 0.
                // A tank that is placed differently changes only these two.
                c.push = Wrap(spot.facing + level.tankHeading);
                c.world =
                    level.tankAt + Dir(level.tankHeading + 90.0f) * spot.at.x + Dir(level.tankHeading) * spot.at.z;
                c.crouched = crouched;
                c.fires = true;
                c.aimed = aimed;
                // He does not walk in a shot case; push serves only as his heading in the world.
                c.pushFrames = 0;
                cases.push_back(c);
            }
    return cases;
}

Level HullLevel()
{
    Level hull;
    hull.name = "the tank's hull";
    const float groundLow[3] = {-2000.0f, -20.0f, -2000.0f}, groundHigh[3] = {2000.0f, 0.0f, 2000.0f};
    const float hullLow[3] = {-kTankHalfWidth, 0.0f, -kTankHalfLength};
    const float hullHigh[3] = {kTankHalfWidth, kTankHullHeight, kTankHalfLength};
    // The name matters: Faces and the corner search pass over the box called "ground", so only the
    // hull's sides give cases.
    hull.boxes.push_back(Rect("ground", groundLow, groundHigh));
    hull.boxes.push_back(Rect("the tank's hull", hullLow, hullHigh));
    return hull;
}

// Halves the crate's width and depth along its own heading and lists the corners in order round
// the footprint. A crate sized 80, 60, 100 at heading 0 reaches 40 to each side and 50 ahead and
// behind, and stands 60 high from the ground at 0.
Box CrateAt(const Level::Timed& t, V2 at)
{
    const V2 right = Dir(t.heading + 90.0f) * (t.size[0] * 0.5f), ahead = Dir(t.heading) * (t.size[2] * 0.5f);
    return Prism(t.actor, {at - right - ahead, at - right + ahead, at + right + ahead, at + right - ahead}, 0.0f,
                 {t.size[1]});
}

// Adds only crates that are there from time 0 and do not move; those made later or moved are left
// to NearACrateThatComes. The level is a copy, so pointers into the caller's boxes stay valid.
Level WithStillCrates(Level level)
{
    for (const Level::Timed& t : level.timed)
        if (t.made == 0.0f && !t.moves)
            level.boxes.push_back(CrateAt(t, t.at));
    return level;
}

// Tests a moving crate at both ends of its move and one made later where it appears, with the same
// kClear margin as StartClear. Crates that stand still from the start are not looked at, as
// WithStillCrates makes them solids.
bool NearACrateThatComes(const Level& level, V2 p)
{
    for (const Level::Timed& t : level.timed)
        if (t.made > 0.0f || t.moves)
            for (const V2 at : t.moves ? std::vector<V2>{t.at, t.to} : std::vector<V2>{t.at})
                if (FootprintDistance(CrateAt(t, at), p) < kClear)
                    return true;
    return false;
}

} // namespace e2etest::walker
