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

/// The part of the segment a..b inside the box grown by grow (slabs); false when none.
inline bool SegmentInBox(const float a[3], const float b[3], const float lo[3], const float hi[3], float grow)
{
    float t0 = 0.0f, t1 = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float d = b[axis] - a[axis];
        const float low = lo[axis] - grow, high = hi[axis] + grow;
        if (std::fabs(d) < 1e-6f)
        {
            if (a[axis] <= low || a[axis] >= high)
                return false;
            continue;
        }
        float u0 = (low - a[axis]) / d, u1 = (high - a[axis]) / d;
        if (u0 > u1)
            std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 >= t1)
            return false;
    }
    return true;
}

inline bool PointInBox(const float p[3], const float lo[3], const float hi[3], float grow)
{
    for (int axis = 0; axis < 3; ++axis)
        if (p[axis] <= lo[axis] - grow || p[axis] >= hi[axis] + grow)
            return false;
    return true;
}

/// A block turned on the ground as a box in its own frame: x along its axis, z square to it.
inline void BlockFrame(const Block& b, const float p[3], float out[3])
{
    const V2 d = V2{p[0], p[2]} - b.middle;
    const V2 other = {-b.axis.z, b.axis.x};
    out[0] = Dot(d, b.axis);
    out[1] = p[1];
    out[2] = Dot(d, other);
}
inline void BlockBounds(const Block& b, float lo[3], float hi[3])
{
    lo[0] = -b.half[0], lo[1] = b.low, lo[2] = -b.half[1];
    hi[0] = b.half[0], hi[1] = b.high, hi[2] = b.half[1];
}

/// The solid the eye is in (its box grown by the lens's reach), or "".
inline std::string EyeInside(const Level& level, const Scene& scene, const float eye[3])
{
    for (const Box& b : level.boxes)
        if (PointInBox(eye, b.lo, b.hi, kEyeMargin))
            return b.what;
    for (const Block& b : scene.blocks)
    {
        float local[3], lo[3], hi[3];
        BlockFrame(b, eye, local);
        BlockBounds(b, lo, hi);
        if (PointInBox(local, lo, hi, kEyeMargin))
            return b.what;
    }
    return "";
}

/// The solid the line from the eye to his head passes through, or "". A solid his head is in
/// (the ladder's rails round him as he climbs) does not count.
inline std::string LineBlocked(const Level& level, const Scene& scene, const float eye[3], const float head[3])
{
    for (const Box& b : level.boxes)
        if (!PointInBox(head, b.lo, b.hi, 0.0f) && SegmentInBox(eye, head, b.lo, b.hi, -kGraze))
            return b.what;
    for (const Block& b : scene.blocks)
    {
        float e[3], h[3], lo[3], hi[3];
        BlockFrame(b, eye, e);
        BlockFrame(b, head, h);
        BlockBounds(b, lo, hi);
        if (!PointInBox(h, lo, hi, 0.0f) && SegmentInBox(e, h, lo, hi, -kGraze))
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
/// stance, a little more) clear of every solid from his knees to his head.
inline bool Standable(const Level& level, V2 p, float y)
{
    if (std::fabs(Support(level, p, y, true) - y) > 1.0f)
        return false;
    for (const Box& b : level.boxes)
        if (Overlaps(b.lo[1], b.hi[1], y) && FootprintDistance(b, p) < kFigureRadius + 5.0f)
            return false;
    return true;
}

/// The spots of a level: before each face, in each corner (its middle, outer and inner), under
/// each slab's edges whose underside is above his head (lintels, roofs, overhangs) and just out
/// from under it; on the first sector, before the door, in its doorway and behind it.
inline std::vector<CameraSpot> CameraSpots(const Level& level)
{
    std::vector<CameraSpot> spots;
    const auto add = [&](const char* kind, const std::string& what, V2 at, float y)
    {
        // In the test sectors, clear of where the tank stands once driven.
        if (Standable(level, at, y) && (!level.sectors || Length(at - V2{kTankDrive[0], kTankDrive[1]}) > 400.0f))
            spots.push_back({kind, what, at, y});
    };
    for (const Face& f : Faces(level))
    {
        const V2 along = Unit(f.to - f.from);
        const float length = Length(f.to - f.from);
        add("wall", "before " + f.what, (f.from + f.to) * 0.5f + f.normal * kContact, f.box->lo[1]);
        for (int end = 0; end < 2; ++end)
        {
            const V2 corner = end ? f.to : f.from;
            const V2 inward = end ? along * -1.0f : along;
            if ((end ? f.cutTo : f.cutFrom) && length > 2.0f * kContact)
                add("corner", "in the inner corner of " + f.what, corner + f.normal * kContact + inward * kContact,
                    f.box->lo[1]);
            else
                add("corner", "at the outer corner of " + f.what, corner + (f.normal - inward) * kContact,
                    f.box->lo[1]);
        }
    }
    for (const Box& b : level.boxes)
    {
        // A slab he walks under: its underside above his head, the ground below it.
        if (b.lo[1] < kHead + 20.0f || b.what.find("ladder") != std::string::npos)
            continue;
        for (int axis : {0, 2})
            for (int sign : {-1, 1})
            {
                const int along = axis == 0 ? 2 : 0;
                const float middle = (b.lo[along] + b.hi[along]) * 0.5f;
                const float edge = sign > 0 ? b.hi[axis] : b.lo[axis];
                for (const float off : {-kContact, kContact})
                {
                    V2 p;
                    (axis == 0 ? p.x : p.z) = edge + float(sign) * off;
                    (axis == 0 ? p.z : p.x) = middle;
                    // On the ground under it: the highest support below the slab.
                    const float y = Support(level, p, b.lo[1] - kHead, true);
                    if (y > -1e8f && y < b.lo[1] - kHead)
                        add("overhang", std::string(off < 0.0f ? "under the edge of " : "just out from under ") + b.what,
                            p, y);
                }
            }
    }
    if (!level.sectors)
        for (const float z : {kLevelDoorHinge[2] - 45.0f, kLevelDoorHinge[2], kLevelDoorHinge[2] + 45.0f})
            add("door", z < kLevelDoorHinge[2] ? "before the door" : z > kLevelDoorHinge[2] ? "behind the door" : "in the doorway",
                V2{0.0f, z}, 0.0f);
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
class CameraJudge
{
public:
    CameraJudge(const WalkRun& run, const std::vector<Seen>& frames) : mRun(run)
    {
        for (const Seen& s : frames)
            if (s.hero)
                mFrames[s.since] = s;
    }

    std::vector<Fault> Faults(Tally* tally) const
    {
        std::vector<Fault> faults;
        for (const Segment& segment : mRun.segments)
        {
            std::map<Invariant, Fault> first;
            const auto note = [&](Invariant invariant, long frame, const std::string& text)
            {
                auto [it, made] = first.insert({invariant, Fault{invariant, mRun.name, segment.what, frame, 0, text}});
                ++it->second.frames;
                (void)made;
            };
            JudgeSegment(segment, note, tally);
            for (auto& [invariant, fault] : first)
                faults.push_back(fault);
        }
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
            const Scene scene = SceneOf(s);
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
        for (long f = m + 1; f <= std::min(m + window, segment.to); ++f)
        {
            const auto it = mFrames.find(f);
            const auto held = mRun.held.find(f - 1);
            if (it == mFrames.end() || !it->second.seen || mRun.mouse.count(f) || mRun.handled.count(f) ||
                (held != mRun.held.end() && held->second != 0) ||
                Length(it->second.Ground() - before->second.Ground()) > 2.0f)
                return;
            const float pitch = PitchOf(it->second.look);
            if ((pitch - start) * way < -kPitchSlack)
            {
                against(f, pitch);
                return;
            }
        }
    }

    static constexpr float kPitchSlack = 0.5f;
    const WalkRun& mRun;
    std::map<long, Seen> mFrames;
};

} // namespace e2etest::walker
