// The walker's camera judge; walker.h includes it at its end, for its runs and frames. Every
// judged frame of a run, from the trace's camera (its eye and the way it looks) and the hero's
// head where it is drawn, against the content's own solids (the level's boxes, the door's leaf
// while shut, the tank's hull):
//   6. the eye is never inside a solid;
//   7. the line from the eye to his head never passes through a solid for more than 10 frames;
//   8. the view's pitch moves the way the mouse moved: in the frame of a move up or down, and,
//      with nothing else moving (no key, no turn, no other move), in the frames after it too.
// And the cases that test it besides the walker's own: the hero put at random spots before a
// wall, in a corner, at a door, under a slab's edge (a lintel, a roof, an overhang) and just out
// from under it, standing still while the view turns half a turn at once, then a whole turn in
// steps, pitched up and down at random, and at last up and down as far as it goes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace e2etest::walker
{

// ---- The view ----------------------------------------------------------------------------------

/// The view's pitch, degrees down from the level, from its direction.
inline float PitchOf(const float look[3])
{
    const float length = std::sqrt(look[0] * look[0] + look[1] * look[1] + look[2] * look[2]);
    return length > 0.0f ? float(std::asin(std::clamp(-look[1] / length, -1.0f, 1.0f)) * 180.0 / kPi) : 0.0f;
}

// ---- The solids in 3D ----------------------------------------------------------------------------

/// The eye nearer a solid's face than this sees into it: the lens's near window reaches about as
/// far from the eye.
constexpr float kEyeMargin = 1.5f;
/// A line grazing a face within this is not through the solid.
constexpr float kGraze = 1.0f;
/// Frames the line to his head may stay blocked.
constexpr long kHiddenFrames = 10;

/// Whether the segment a..b passes through the solid shrunk by shrink (a graze is no block): the
/// part of it over the footprint (each side's plane moved in) that lies above the bottom and
/// under the top's plane and the highest top, each by shrink.
inline bool SegmentInSolid(const Box& b, const float a[3], const float c[3], float shrink)
{
    float t0 = 0.0f, t1 = 1.0f;
    // Each bound: c0 + c1 t < 0 keeps t.
    const auto keep = [&](float c0, float c1)
    {
        if (std::fabs(c1) < 1e-9f)
        {
            if (c0 >= 0.0f)
                t1 = -1.0f;
            return;
        }
        const float t = -c0 / c1;
        if (c1 > 0.0f)
            t1 = std::min(t1, t);
        else
            t0 = std::max(t0, t);
    };
    const V2 a2 = {a[0], a[2]}, d2 = {c[0] - a[0], c[2] - a[2]};
    const float dy = c[1] - a[1];
    for (size_t i = 0; i < b.Sides(); ++i)
        keep(Dot(a2 - b.Corner(i), b.Normal(i)) + shrink, Dot(d2, b.Normal(i)));
    keep(b.low + shrink - a[1], -dy);
    keep(a[1] - (b.high - shrink), dy);
    keep(a[1] - (b.base + Dot(b.slope, a2) - shrink), dy - Dot(b.slope, d2));
    return t1 - t0 > 1e-6f;
}

/// Whether the point is in the solid grown by grow.
inline bool PointInSolid(const Box& b, const float p[3], float grow)
{
    const V2 at = {p[0], p[2]};
    return b.Inside(at, grow) && p[1] > b.low - grow && p[1] < b.Top(at) + grow;
}

/// A block turned on the ground as a solid in its own frame: x along its axis, z square to it.
inline void BlockFrame(const Block& b, const float p[3], float out[3])
{
    const V2 d = V2{p[0], p[2]} - b.middle;
    const V2 other = {-b.axis.z, b.axis.x};
    out[0] = Dot(d, b.axis);
    out[1] = p[1];
    out[2] = Dot(d, other);
}
inline Box BlockSolid(const Block& b)
{
    const float lo[3] = {-b.half[0], b.low, -b.half[1]}, hi[3] = {b.half[0], b.high, b.half[1]};
    return Rect(b.what, lo, hi);
}

/// The solid the eye is in (grown by the lens's reach), or "".
inline std::string EyeInside(const Level& level, const Scene& scene, const float eye[3])
{
    for (const Box& b : level.boxes)
        if (PointInSolid(b, eye, kEyeMargin))
            return b.what;
    for (const Block& b : scene.blocks)
    {
        float local[3];
        BlockFrame(b, eye, local);
        if (PointInSolid(BlockSolid(b), local, kEyeMargin))
            return b.what;
    }
    return "";
}

/// The solid the line from the eye to his head passes through, or "". A solid his head is in
/// (the ladder's rails round him as he climbs) does not count.
inline std::string LineBlocked(const Level& level, const Scene& scene, const float eye[3], const float head[3])
{
    for (const Box& b : level.boxes)
        if (!PointInSolid(b, head, 0.0f) && SegmentInSolid(b, eye, head, kGraze))
            return b.what;
    for (const Block& b : scene.blocks)
    {
        float e[3], h[3];
        BlockFrame(b, eye, e);
        BlockFrame(b, head, h);
        const Box solid = BlockSolid(b);
        if (!PointInSolid(solid, h, 0.0f) && SegmentInSolid(solid, e, h, kGraze))
            return b.what;
    }
    return "";
}

// ---- The cases -----------------------------------------------------------------------------------

/// A spot the hero stands still at while the view turns.
struct CameraSpot
{
    std::string kind; ///< "wall", "corner", "door", "overhang"
    std::string what;
    V2 at;
    float y = 0.0f;
};

/// Whether he can stand at p on what lies at y: ground under his middle and his body (a 35
/// stance, a little more) clear of every solid from his knees to his head; on a level made at
/// random, clear of where its crates come and of the tank's square, where the tank turns and
/// drives; in the test sectors, of where the tank stands once driven.
inline bool Standable(const Level& level, V2 p, float y)
{
    if (std::fabs(Support(level, p, y, true) - y) > 1.0f)
        return false;
    for (const Box& b : level.boxes)
        if (Overlaps(b.low, b.Top(p), y) && FootprintDistance(b, p) < kFigureRadius + 5.0f)
            return false;
    for (const Level::Timed& t : level.timed)
        if (Length(p - t.at) < 120.0f || Length(p - t.to) < 120.0f)
            return false;
    if (level.random && Length(p - level.tankAt) < level.tankSquare * 0.5f + 750.0f)
        return false;
    return !level.sectors || Length(p - V2{kTankDrive[0], kTankDrive[1]}) > 400.0f;
}

/// The spots of a level: before each face, in each corner (its middle, outer and inner), under
/// each slab's edges whose underside is above his head (lintels, roofs, overhangs) and just out
/// from under it; before each door, in its doorway and behind it.
inline std::vector<CameraSpot> CameraSpots(const Level& level)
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
                const float y = Support(level, p, b.low - kHead, true);
                if (y > -1e8f && y < b.low - kHead)
                    add("overhang", std::string(off < 0.0f ? "under the edge of " : "just out from under ") + b.what,
                        p, y);
            }
        }
    }
    // The first sector's door opens once (a shut one's leaf stands among the solids placing it);
    // the made levels' doors swing by turns, so he stands beyond their leaf's reach.
    std::vector<std::pair<V2, V2>> doorways = level.doorways;
    if (!level.sectors && !level.random)
        doorways.push_back({V2{0.0f, kLevelDoorHinge[2]}, V2{0.0f, 1.0f}});
    const std::vector<float> alongs =
        level.random ? std::vector<float>{-kLevelDoorWidth - 40.0f, kLevelDoorWidth + 40.0f} : std::vector<float>{-45.0f, 0.0f, 45.0f};
    for (const auto& [middle, way] : doorways)
        for (const float along : alongs)
            add("door", along < 0.0f ? "before a door" : along > 0.0f ? "behind a door" : "in a doorway",
                middle + way * along, Support(level, middle + way * along, 0.0f, true));
    return spots;
}

/// Frames a standing case lasts (at the drives' step).
constexpr long kStandFrames = 44;

/// Places the standing cases at the end of a run: a few spots of each kind drawn by the seed, the
/// hero put at each facing a drawn way, then the view turned half a turn at once, a whole turn in
/// twelve steps with a pitch now and then, and at last pitched up and down as far as it goes.
/// The view's heading is left turned: the run's other cases come first.
inline void PlaceStandingTurns(Builder& b, const Level& level, uint32_t seed, float countsPerDegree,
                               const std::string& name, int perKind = 1)
{
    std::vector<CameraSpot> spots = CameraSpots(level);
    std::mt19937 random(seed * 104729u + uint32_t(std::hash<std::string>()(name) & 0xFFFF));
    std::shuffle(spots.begin(), spots.end(), random);
    std::map<std::string, int> taken;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const CameraSpot& spot : spots)
    {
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
        const auto at = [&](long frames) { return from + b.Frames(frames); };
        b.Mouse(at(3), int(std::lround(180.0f * countsPerDegree)), PitchCountsAt(at(3)));
        for (int step = 0; step < 12; ++step)
            b.Mouse(at(8 + 2 * step), int(std::lround(30.0f * countsPerDegree)), step % 3 == 2 ? PitchCountsAt(at(8 + 2 * step)) : 0);
        b.Mouse(at(34), 0, -600);
        b.Mouse(at(38), 0, 600);
        b.Wait(b.Frames(kStandFrames));
        b.End();
    }
}

// ---- The judge -----------------------------------------------------------------------------------

/// Judges the camera over a run's segments (walker.h's Judge judges the body).
class CameraJudge : public RunJudge
{
public:
    CameraJudge(const WalkRun& run, const std::vector<Seen>& frames) : RunJudge(run, frames) {}

    std::vector<Fault> Faults(Tally* tally) const
    {
        std::vector<Fault> faults;
        for (const Segment& segment : mRun.segments)
            AddFaults(segment, &faults, [&](const auto& note) { JudgeSegment(segment, note, tally); });
        return faults;
    }

private:
    template <typename Note>
    void JudgeSegment(const Segment& segment, const Note& note, Tally* tally) const
    {
        const Level& level = *mRun.level;
        char text[400];
        long hidden = 0, hiddenFrom = 0;
        std::string hiddenBy;
        for (long f = segment.from + 1; f <= segment.to; ++f)
        {
            const auto it = mFrames.find(f);
            if (it == mFrames.end() || !it->second.seen || mRun.handled.count(f))
            {
                hidden = 0;
                continue;
            }
            const Seen& s = it->second;
            const Scene scene = SceneOf(s, level);
            // 6. The eye inside a solid.
            ++tally->judged[kEyeInside];
            if (const std::string inside = EyeInside(level, scene, s.eye); !inside.empty())
            {
                std::snprintf(text, sizeof text, "the eye at %.1f %.1f %.1f is in %s (he stands at %.1f %.1f %.1f)",
                              double(s.eye[0]), double(s.eye[1]), double(s.eye[2]), inside.c_str(), double(s.at[0]),
                              double(s.at[1]), double(s.at[2]));
                note(kEyeInside, f, text);
            }
            // 7. A solid between the eye and his head, for more than kHiddenFrames frames.
            if (s.head)
            {
                ++tally->judged[kHeadHidden];
                const std::string by = LineBlocked(level, scene, s.eye, s.headAt);
                if (by.empty())
                    hidden = 0;
                else if (hidden++ == 0)
                    hiddenFrom = f, hiddenBy = by;
                if (hidden == kHiddenFrames + 1)
                {
                    std::snprintf(text, sizeof text,
                                  "from the eye at %.1f %.1f %.1f (pitch %.1f) his head at %.1f %.1f %.1f is behind %s "
                                  "for more than %ld frames",
                                  double(s.eye[0]), double(s.eye[1]), double(s.eye[2]), double(PitchOf(s.look)),
                                  double(s.headAt[0]), double(s.headAt[1]), double(s.headAt[2]), hiddenBy.c_str(),
                                  kHiddenFrames);
                    note(kHeadHidden, hiddenFrom, text);
                }
            }
            // 8. The pitch against the mouse.
            JudgePitch(f, segment, note, tally);
        }
    }

    template <typename Note>
    void JudgePitch(long m, const Segment& segment, const Note& note, Tally* tally) const
    {
        const auto move = mRun.mouse.find(m);
        if (move == mRun.mouse.end() || move->second.second == 0)
            return;
        const auto before = mFrames.find(m - 1);
        const auto after = mFrames.find(m);
        if (before == mFrames.end() || after == mFrames.end() || !before->second.seen || !after->second.seen)
            return;
        ++tally->judged[kPitchAgainst];
        const float way = move->second.second > 0 ? 1.0f : -1.0f; // down: the pitch grows
        const float start = PitchOf(before->second.look);
        char text[400];
        const auto against = [&](long f, float pitch)
        {
            std::snprintf(text, sizeof text,
                          "the mouse moved %s (%d counts) at frame +%ld, and by frame +%ld the view looked %.1f degrees "
                          "%s than before it (pitch %.1f to %.1f, he at %.1f %.1f %.1f)",
                          way > 0 ? "down" : "up", move->second.second, m, f, double(std::fabs(pitch - start)),
                          way > 0 ? "higher" : "lower", double(start), double(pitch), double(before->second.at[0]),
                          double(before->second.at[1]), double(before->second.at[2]));
            note(kPitchAgainst, m, text);
        };
        const float now = PitchOf(after->second.look);
        if ((now - start) * way < -kPitchSlack)
        {
            against(m, now);
            return;
        }
        // With nothing else moving, the frames after it never end the other way either.
        if (move->second.first != 0)
            return;
        const long window = long(std::ceil(0.5f / mRun.frameSeconds));
        float heading = after->second.camera;
        for (long f = m + 1; f <= std::min(m + window, segment.to); ++f)
        {
            // Nothing else moving: no key, no other move, he stays, and the view has done turning
            // (a turn of the mouse is spent over the frames after it).
            const auto it = mFrames.find(f);
            const auto held = mRun.held.find(f - 1);
            if (it == mFrames.end() || !it->second.seen || mRun.mouse.count(f) || mRun.handled.count(f) ||
                (held != mRun.held.end() && held->second != 0) ||
                Length(it->second.Ground() - before->second.Ground()) > 2.0f ||
                std::fabs(Wrap(it->second.camera - heading)) > 0.1f)
                return;
            heading = it->second.camera;
            const float pitch = PitchOf(it->second.look);
            if ((pitch - start) * way < -kPitchSlack)
            {
                against(f, pitch);
                return;
            }
        }
    }

    static constexpr float kPitchSlack = 0.5f;
};

} // namespace e2etest::walker
