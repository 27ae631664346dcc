// The camera's cases (walkercameracases.h).
#include "walkercameracases.h"

#include "walkerbody.h"
#include "walkercases.h"
#include "walkerrun.h"
#include "walkerscene.h"

#include "levelcontent.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>

namespace e2etest::walker
{

// Accepts p only where Support gives a floor within 1 of y and nothing below rules it out.
// CameraSpots passes each candidate through here, so a spot that fails is dropped without a
// message and a kind may end up with few spots or none.
bool Standable(const Level& level, V2 p, float y)
{
    if (std::fabs(Support(level, p, y, true) - y) > 1.0f)
        return false;
    // Being near on the ground is not enough: a box counts only if Overlaps also finds it at his
    // height, which is what lets a spot under a slab pass.
    for (const Box& b : level.boxes)
        if (Overlaps(b.low, b.Top(p), y) && FootprintDistance(b, p) < kFigureRadius + 5.0f)
            return false;
    for (const Level::Timed& t : level.timed)
        if (Length(p - t.at) < 120.0f || Length(p - t.to) < 120.0f)
            return false;
    // The 750 is measured from the square's edge, not its centre: with a tankSquare of 400, p must
    // be at least 950 from tankAt.
    if (level.random && Length(p - level.tankAt) < level.tankSquare * 0.5f + 750.0f)
        return false;
    return !level.sectors || Length(p - V2{kTankDrive[0], kTankDrive[1]}) > 400.0f;
}

// Gathers candidates from the level's faces, raised boxes, ladders and doorways, in that fixed
// order. PlaceStandingTurns shuffles them and picks by kind, so the kind strings are its grouping
// keys.
std::vector<CameraSpot> CameraSpots(const Level& level)
{
    std::vector<CameraSpot> spots;
    const auto add = [&](const char* kind, const std::string& what, V2 at, float y)
    {
        if (Standable(level, at, y))
            spots.push_back({kind, what, at, y});
    };
    for (const Face& f : Faces(level))
    {
        const V2 along = Unit(f.to - f.from);
        const float length = Length(f.to - f.from);
        add("wall", "before " + f.what, (f.from + f.to) * 0.5f + f.normal * kContact, f.box->low);
        // inward points from the corner back along the face at either end, so one pair of formulas
        // serves both. An inner corner's spot is kContact out from the face and kContact back
        // along it; an outer corner's is kContact out and kContact past the end, on the diagonal.
        for (int end = 0; end < 2; ++end)
        {
            const V2 corner = end ? f.to : f.from;
            const V2 inward = end ? along * -1.0f : along;
            if ((end ? f.cutTo : f.cutFrom) && length > 2.0f * kContact)
                add("corner", "in the inner corner of " + f.what, corner + f.normal * kContact + inward * kContact,
                    f.box->low);
            else
                add("corner", "at the outer corner of " + f.what, corner + (f.normal - inward) * kContact, f.box->low);
        }
    }
    for (const Box& b : level.boxes)
    {
        // A slab he walks under: its underside above his head, a floor below it.
        if (b.low < kHead + 20.0f || b.what.find("ladder") != std::string::npos)
            continue;
        for (size_t side = 0; side < b.Sides(); ++side)
        {
            const V2 middle = (b.Corner(side) + b.Corner(side + 1)) * 0.5f;
            for (const float off : {-kContact, kContact})
            {
                const V2 p = middle + b.Normal(side) * off;
                // The search starts a head's height under the slab, so a floor it finds leaves him
                // room. A hugely negative height is taken as no floor.
                const float y = Support(level, p, b.low - kHead, true);
                if (y > -1e8f && y < b.low - kHead)
                    add("overhang", std::string(off < 0.0f ? "under the edge of " : "just out from under ") + b.what, p,
                        y);
            }
        }
    }
    // On a roof at a ladder's top, a stride in from its edge.
    for (const Ladder& l : level.ladders)
        for (const float in : {kContact, 2.0f * kContact, 3.0f * kContact})
        {
            // Tries one, two, then three kContact in from the edge and keeps the first that is
            // standable, so a ladder gives one spot at most.
            const V2 p = l.middle - l.normal * in;
            const float y = Support(level, p, l.top + kStep, true);
            if (std::fabs(y - l.top) < 60.0f && Standable(level, p, y))
            {
                add("ladder top", "at the top of " + l.what, p, y);
                break;
            }
        }
    // The first sector's door opens once (a shut one's leaf stands among the solids placing it);
    // the made levels' doors swing by turns, so he stands beyond their leaf's reach.
    std::vector<std::pair<V2, V2>> doorways = level.doorways;
    if (!level.sectors && !level.random)
        doorways.push_back({V2{0.0f, kLevelDoorHinge[2]}, V2{0.0f, 1.0f}});
    // Random levels get no 0 entry, hence no "in a doorway" spot.
    const std::vector<float> alongs = level.random
                                          ? std::vector<float>{-kLevelDoorWidth - 40.0f, kLevelDoorWidth + 40.0f}
                                          : std::vector<float>{-45.0f, 0.0f, 45.0f};
    for (const auto& [middle, way] : doorways)
        for (const float along : alongs)
            add("door",
                along < 0.0f   ? "before a door"
                : along > 0.0f ? "behind a door"
                               : "in a doorway",
                middle + way * along, Support(level, middle + way * along, 0.0f, true));
    return spots;
}

// Writes one segment per chosen spot: a full circle of turns, a long look up and down, then
// quarter turns aiming and again crouched.
void PlaceStandingTurns(Builder& b, const Level& level, uint32_t seed, float countsPerDegree, const std::string& name,
                        int perKind)
{
    std::vector<CameraSpot> spots = CameraSpots(level);
    std::mt19937 random(seed * 104729u + uint32_t(std::hash<std::string>()(name) & 0xFFFF));
    std::shuffle(spots.begin(), spots.end(), random);
    std::map<std::string, int> taken;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const CameraSpot& spot : spots)
    {
        // The count is read before it is raised: with perKind 2, the first two spots of a kind see
        // 0 and 1 and are placed, the third sees 2 and is skipped.
        if (taken[spot.kind]++ >= perKind)
            continue;
        b.ResetBefore(b.Cursor());
        Segment s;
        s.kind = "camera";
        s.what = "standing " + spot.what + " as the view turns";
        s.place = true;
        s.at[0] = spot.at.x, s.at[1] = spot.y, s.at[2] = spot.at.z;
        s.facing = 360.0f * unit(random);
        const long from = b.Cursor();
        b.Begin(s);
        // Step times are offsets from the cursor as it stood after the reset, so the steps below
        // must stay in rising order by hand.
        const auto at = [&](long frames) { return from + b.Frames(frames); };
        b.Mouse(at(3), int(std::lround(180.0f * countsPerDegree)), PitchCountsAt(at(3)));
        // At every heading (his back to what he stands at among them), up and down.
        for (int step = 0; step < 12; ++step)
        {
            // Twelve turns of 30 degrees make the full circle; every third one also pitches in the
            // same frame.
            b.Mouse(at(8 + 3 * step), int(std::lround(30.0f * countsPerDegree)),
                    step % 3 == 2 ? PitchCountsAt(at(8 + 3 * step)) : 0);
            // Up and down come in frames of their own, without a turn, and ask equal counts so
            // that they cancel out.
            b.Mouse(at(9 + 3 * step), 0, -100);
            b.Mouse(at(10 + 3 * step), 0, 100);
        }
        // At 0.1 degrees a count, 600 counts ask 60 degrees, enough to take a level view to its
        // highest look.
        b.Mouse(at(45), 0, -600);
        b.Mouse(at(49), 0, 600);
        // Aiming, then crouched, a quarter turn at a time, up and down at each (the mouse pitches
        // once the aim's zoom has stepped the pitch, in and out).
        b.Line(at(53), "hold VK_RBUTTON " + std::to_string(b.Frames(24)));
        // The last move falls at 63 + 12 = 75, before the button held from 53 for 24 is let go at
        // 77.
        for (int step = 0; step < 4; ++step)
        {
            b.Mouse(at(61 + 4 * step), int(std::lround(90.0f * countsPerDegree)), 0);
            b.Mouse(at(62 + 4 * step), 0, -150);
            b.Mouse(at(63 + 4 * step), 0, 150);
        }
        b.Click(at(81), "VK_C");
        for (int step = 0; step < 4; ++step)
        {
            b.Mouse(at(89 + 4 * step), int(std::lround(90.0f * countsPerDegree)), 0);
            b.Mouse(at(90 + 4 * step), 0, -150);
            b.Mouse(at(91 + 4 * step), 0, 150);
        }
        // Pressed again only after the last crouched move, at 91 + 12 = 103.
        b.Click(at(105), "VK_C");
        b.Wait(b.Frames(kStandFrames));
        b.End();
    }
}

} // namespace e2etest::walker
