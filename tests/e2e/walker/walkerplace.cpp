// Placing cases in a run, and the random walk (walkerplace.h).
#include "walkerplace.h"

#include "walkerscene.h"

#include <algorithm>
#include <cmath>

namespace e2etest::walker
{

namespace walkerplace
{
/// Whatever the last case left him doing (a ladder, a crouch) ends in its last frames, where he
/// waits at the parking place farther from where the case plays (`world`); the segment it begins.
Segment Parked(Builder& b, const Level& level, const Case& c, V2 world)
{
    b.ResetBefore(b.Cursor());
    const V2* parkings = level.parkings;
    // The place is put two frames back, inside the stretch already laid down, so he is there
    // before the new segment begins. Equal distances choose the second parking.
    b.Put(b.Cursor() - 2, Length(parkings[0] - world) > Length(parkings[1] - world) ? parkings[0] : parkings[1],
          0.0f, c.push);
    b.End();
    Segment s;
    s.kind = c.kind;
    s.what = c.what;
    s.place = true;
    s.frameOf = c.frameOf;
    s.at[0] = c.start.x, s.at[1] = c.y, s.at[2] = c.start.z;
    s.facing = c.facing;
    return s;
}
} // namespace walkerplace

// Finds the first camera heading from which some keys push him the wanted way. The keys are
// written only on success; -1 means no heading serves.
int BlockFor(float push, bool pair, uint32_t* keys)
{
    for (int block = 0; block < kHeadings; ++block)
        if (const uint32_t k = KeysFor(push, BlockHeading(block), pair))
        {
            *keys = k;
            return block;
        }
    return -1;
}

// The cases come by value because they are sorted here. The block is read and written: it holds
// the camera's heading at entry, and on return the one the last placed case left.
void PlaceCases(Builder& b, const Level& level, std::vector<Case> cases, float countsPerDegree, int* block)
{
    // Cases for which Turns is false go first, then each group runs by block, so the camera turns
    // only between runs of equal blocks. The stable sort keeps the given order inside a run.
    std::stable_sort(cases.begin(), cases.end(),
                     [](const Case& x, const Case& y)
                     {
                         uint32_t k = 0;
                         const bool longX = Turns(x), longY = Turns(y);
                         if (longX != longY)
                             return longY;
                         return BlockFor(x.push, x.pair, &k) < BlockFor(y.push, y.pair, &k);
                     });
    for (const Case& c : cases)
    {
        uint32_t keys = 0;
        const int wanted = BlockFor(c.push, c.pair, &keys);
        // Sorted to the front of their group by their -1, cases without a heading are left out
        // without using any frames.
        if (wanted < 0)
            continue;
        if (wanted != *block)
        {
            // The turn gets a segment of its own with time to settle, so none of it falls inside a
            // case. Counts are positive when the heading falls: from 40 to 10 degrees at 2 counts
            // a degree is 60.
            b.Mouse(b.Cursor(), int(std::lround((BlockHeading(*block) - BlockHeading(wanted)) * countsPerDegree)),
                    PitchCountsAt(b.Cursor()));
            *block = wanted;
            b.Wait(b.Frames(kSettleFrames));
            b.End();
        }
        // Comes before Parked, which places him relative to the cursor; waiting afterwards would
        // part the parking from the case's first frame.
        b.WaitUntil(c.notBefore);
        // For a case with a frameOf, the farther parking is judged from world instead of start,
        // while the segment still carries start.
        Segment s = walkerplace::Parked(b, level, c, c.frameOf.empty() ? c.start : c.world);
        s.keys = keys;
        s.camera = BlockHeading(wanted);
        const long from = b.Cursor();
        b.Begin(s);
        if (!c.action.empty())
            b.Action(from, c.action.c_str());
        long pushAt = from + 1;
        if (c.crouched)
        {
            b.Click(from + 1, "VK_C");
            // The push waits until the crouch has had its frames, so he doesn't set off standing.
            pushAt += b.Frames(kCrouchFrames);
        }
        if (c.pushFrames > 0)
            b.Hold(pushAt, keys, b.Frames(c.pushFrames));
        long at = pushAt + b.Frames(c.pushFrames + c.afterGap);
        for (const auto& [k, n] : c.after)
        {
            b.Hold(at, k, b.Frames(n));
            at += b.Frames(n + c.afterGap);
        }
        // The segment lasts at least until the last hold and its gap are over. With frames counted
        // one for one, a push of 10, a gap of 5 and one later hold of 20 end 41 frames in, so a
        // case asking for 30 still gets 41.
        b.Wait(std::max(b.Frames(c.frames), at - from));
        b.End();
    }
}

// Each shot turns the camera to its own heading, not to a block. The block is only the heading at
// entry, and the view is brought back to it at the end, so the caller's value still holds.
void PlaceShots(Builder& b, const Level& level, const std::vector<Case>& cases, float countsPerDegree,
                float pitchPerCount, int block)
{
    // The view a little down: a round from the shoulder meets the hull under its top.
    constexpr float kLowest = 50.0f, kShotPitch = 10.0f;
    // Counts that raise the view by 40 degrees from its lowest. Without a measured pitch rate 0.1
    // degree a count is assumed, which gives 400.
    const int up = int(std::lround((kLowest - kShotPitch) / (pitchPerCount > 0.0f ? pitchPerCount : 0.1f)));
    b.Action(b.Cursor(), "shots");
    b.Wait(1);
    float view = BlockHeading(block);
    for (const Case& c : cases)
    {
        Segment s = walkerplace::Parked(b, level, c, c.world);
        s.camera = c.push;
        const long from = b.Cursor();
        b.Begin(s);
        // The game takes about a thousand counts a frame: the turn and the pitch go in moves of a few
        // hundred, a frame apart.
        long at = from + 1;
        const int turn = int(std::lround(Wrap(view - c.push) * countsPerDegree));
        // The remainder goes into the first move so that the sum is exact: 1000 counts make three
        // moves of 334, 333 and 333.
        const int moves = 1 + std::abs(turn) / 400;
        for (int i = 0; i < moves; ++i)
            b.Mouse(at++, turn / moves + (i == 0 ? turn % moves : 0), 0);
        view = c.push;
        // Drives the view down to its limit whatever its pitch was, so the raise that follows
        // starts from a known angle and errors don't add up from shot to shot.
        for (int i = 0; i < 3; ++i)
            b.Mouse(at++, 0, 300);
        b.Mouse(at++, 0, -up);
        if (c.crouched)
            b.Click(at, "VK_C");
        const long fire = at + b.Frames(c.crouched ? kCrouchFrames : kSettleFrames);
        // Aimed: the aim raised, then a click. Snapped: the fire held down with the aim's first frame
        // (a click without the aim strikes with the rifle's butt), the round leaving as the aim comes up.
        if (c.aimed)
        {
            // The aim is held from 8 frames before the click to 4 after its start, so the click
            // falls wholly within it.
            b.Line(fire - b.Frames(8), "hold VK_RBUTTON " + std::to_string(b.Frames(12)));
            b.Line(fire, "hold VK_LBUTTON " + std::to_string(b.Frames(1)));
        }
        else
        {
            b.Line(fire, "hold VK_RBUTTON " + std::to_string(b.Frames(12)));
            b.Line(fire, "hold VK_LBUTTON " + std::to_string(b.Frames(6)));
        }
        // Runs two frames past the end of a snapped shot's aim, the longest hold, so no button is
        // still down when the next case parks him.
        b.Wait(fire + b.Frames(14) - from);
        b.End();
    }
    b.Action(b.Cursor(), "shots_end");
    b.Reset();
    b.Mouse(b.Cursor(), int(std::lround(Wrap(view - BlockHeading(block)) * countsPerDegree)), 0);
    b.Wait(b.Frames(kSettleFrames));
    b.End();
}

void RandomWalk(Builder& b, const Level& level, std::mt19937& random, long frames, float countsPerDegree,
                const std::string& what)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Segment s;
    s.kind = "walk";
    s.what = what;
    s.place = true;
    std::vector<const Box*> roofs;
    // Leaves out what he could simply step onto, and by name both the ladders and their tops,
    // which are too thin to stand on.
    for (const Box& r : level.boxes)
        if (r.what != "ground" && r.high > kStep && r.what.find("ladder") == std::string::npos)
            roofs.push_back(&r);
    for (int attempt = 0; attempt < 400; ++attempt)
    {
        // About one try in seven starts on a roof, the others on the ground of the yard.
        const Box* roof = !roofs.empty() && unit(random) < 0.15f
                              ? roofs[std::uniform_int_distribution<size_t>(0, roofs.size() - 1)(random)]
                              : nullptr;
        V2 lo = level.low, hi = level.high;
        if (roof)
        {
            lo = hi = roof->Corner(0);
            for (const V2& c : roof->corners)
                lo = {std::min(lo.x, c.x), std::min(lo.z, c.z)}, hi = {std::max(hi.x, c.x), std::max(hi.z, c.z)};
        }
        const V2 p = {lo.x + (hi.x - lo.x) * unit(random), lo.z + (hi.z - lo.z) * unit(random)};
        // Points are drawn from the roof's bounding box, so those outside a slanted footprint or
        // within kClear of its edge are thrown back and another try is made.
        if (roof && !roof->Inside(p, -kClear))
            continue;
        const float y = roof ? roof->Top(p) : 0.0f;
        if (StartClear(level, p, y, {1.0f, 0.0f}, 0.0f, nullptr))
        {
            s.at[0] = p.x, s.at[1] = y, s.at[2] = p.z;
            break;
        }
    }
    s.facing = 360.0f * unit(random);
    const long from = b.Cursor();
    b.Begin(s);
    long at = from + 2;
    const uint32_t combos[] = {kW, kA, kS, kD, kW | kA, kW | kD, kS | kA, kS | kD};
    while (at < from + b.Frames(frames))
    {
        const float r = unit(random);
        // Six draws in ten hold movement keys, about one in eight presses the crouch key, and the
        // rest turn the view by up to 120 degrees either way.
        if (r < 0.6f)
        {
            uint32_t keys = combos[std::uniform_int_distribution<int>(0, 7)(random)];
            if (unit(random) < 0.2f)
                keys |= kWalkKey;
            const long n = b.Frames(std::uniform_int_distribution<long>(4, 24)(random));
            b.Hold(at, keys, n);
            // Pressed halfway through the hold, so the jump starts while he is already moving.
            if (unit(random) < 0.15f)
                b.Click(at + n / 2, "VK_SPACE");
            at += n + b.Frames(std::uniform_int_distribution<long>(0, 3)(random));
        }
        else if (r < 0.72f)
        {
            b.Click(at, "VK_C");
            at += b.Frames(2);
        }
        else
        {
            b.Mouse(at, int(std::lround((unit(random) * 240.0f - 120.0f) * countsPerDegree)),
                    unit(random) < 0.5f ? PitchCountsAt(at) : 0);
            at += b.Frames(std::uniform_int_distribution<long>(1, 6)(random));
        }
    }
    // Counted from where the last input ended, since that may lie beyond the frames asked for.
    b.Wait(at - from + b.Frames(6));
    b.End();
}

} // namespace e2etest::walker
