// The walker's camera judge (walkercamera.h).
#include "walkercamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace e2etest::walker
{

bool SegmentSpan(const Box& b, const float a[3], const float c[3], float shrink, float* from, float* to)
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
    *from = t0, *to = t1;
    return t1 - t0 > 1e-6f;
}

bool SegmentInSolid(const Box& b, const float a[3], const float c[3], float shrink)
{
    float from = 0.0f, to = 0.0f;
    return SegmentSpan(b, a, c, shrink, &from, &to);
}

bool PointInSolid(const Box& b, const float p[3], float grow)
{
    const V2 at = {p[0], p[2]};
    return b.Inside(at, grow) && p[1] > b.low - grow && p[1] < b.Top(at) + grow;
}

void BlockFrame(const Block& b, const float p[3], float out[3])
{
    const V2 d = V2{p[0], p[2]} - b.middle;
    const V2 other = {-b.axis.z, b.axis.x};
    out[0] = Dot(d, b.axis);
    out[1] = p[1];
    out[2] = Dot(d, other);
}
Box BlockSolid(const Block& b)
{
    const float lo[3] = {-b.half[0], b.low, -b.half[1]}, hi[3] = {b.half[0], b.high, b.half[1]};
    return Rect(b.what, lo, hi);
}

bool InHisFigure(const float eye[3], const float feet[3], int state, const float* head)
{
    const auto inColumn = [&](const float p[3])
    {
        const float dx = p[0] - feet[0], dz = p[2] - feet[2];
        return dx * dx + dz * dz < kFigureColumn * kFigureColumn;
    };
    // His figure reaches the top of his drawn head, as the game's one answer has it (wherever his pose
    // leans it); without his head in the trace, a standing or a crouched man's top.
    const float top = head ? head[1] + kHeadTop : feet[1] + (CrouchedState(state) ? kCrouchedTop : kStandingTop);
    return inColumn(eye) && eye[1] > feet[1] - 1.0f && eye[1] < top;
}

std::string EyeInside(const Level& level, const Scene& scene, const float eye[3])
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
    for (const Figure& f : scene.figures)
        if (Length(V2{eye[0], eye[2]} - f.at) < kFigureColumn && eye[1] > f.y - 1.0f && eye[1] < f.y + kStandingTop)
            return "the soldier " + f.name;
    return "";
}

std::string LineBlocked(const Level& level, const Scene& scene, const float eye[3], const float feet[3],
                        const float head[3])
{
    // Where his pose leans his head through a solid (aiming a stride off a door's leaf), no eye on
    // his side sees it beyond, and the camera shows him where his head meets the solid: his head
    // is judged there, where the way to it from over his feet first meets a solid.
    const float over[3] = {feet[0], head[1], feet[2]};
    const float reach = std::hypot(head[0] - over[0], head[2] - over[2]);
    float share = 1.0f;
    const auto meet = [&](const Box& solid, const float a[3], const float c[3])
    {
        float from = 0.0f, to = 0.0f;
        if (!PointInSolid(solid, a, 0.0f) && SegmentSpan(solid, a, c, 0.0f, &from, &to))
            share = std::min(share, from);
    };
    float seen[3] = {head[0], head[1], head[2]};
    if (reach > 1e-3f)
    {
        for (const Box& b : level.boxes)
            meet(b, over, head);
        for (const Block& b : scene.blocks)
        {
            float o[3], h[3];
            BlockFrame(b, over, o);
            BlockFrame(b, head, h);
            meet(BlockSolid(b), o, h);
        }
        share = std::max(0.0f, share - kGraze / reach);
        for (int i = 0; i < 3; ++i)
            seen[i] = over[i] + (head[i] - over[i]) * share;
    }
    // Hidden only where neither his head nor where it meets the solid is seen: an eye past the
    // solid's end may see the head itself round it.
    const auto blocker = [&](const float p[3]) -> std::string
    {
        for (const Box& b : level.boxes)
            if (!PointInSolid(b, p, 0.0f) && SegmentInSolid(b, eye, p, kGraze))
                return b.what;
        for (const Block& b : scene.blocks)
        {
            float e[3], h[3];
            BlockFrame(b, eye, e);
            BlockFrame(b, p, h);
            const Box solid = BlockSolid(b);
            if (!PointInSolid(solid, h, 0.0f) && SegmentInSolid(solid, e, h, kGraze))
                return b.what;
        }
        return "";
    };
    const std::string byHead = blocker(head);
    return byHead.empty() ? byHead : blocker(seen);
}

std::vector<Fault> CameraJudge::Faults(Tally* tally) const
{
    std::vector<Fault> faults;
    for (const Segment& segment : mRun.segments)
    {
        FaultNotes note(mRun.name, segment.what);
        JudgeSegment(segment, note, tally);
        note.AddTo(&faults);
    }
    return faults;
}

void CameraJudge::JudgeSegment(const Segment& segment, FaultNotes& note, Tally* tally) const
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
        const Scene& scene = SceneAt(f);
        // 6. The eye inside a solid.
        ++tally->judged[kEyeInside];
        if (const std::string inside = EyeInside(level, scene, s.eye); !inside.empty())
        {
            std::snprintf(text, sizeof text, "the eye at %.1f %.1f %.1f is in %s (he stands at %.1f %.1f %.1f)",
                          double(s.eye[0]), double(s.eye[1]), double(s.eye[2]), inside.c_str(), double(s.at[0]),
                          double(s.at[1]), double(s.at[2]));
            note(kEyeInside, f, text);
        }
        // The eye in his own figure; but for a frame his move changed from the last frame's by
        // more than a stride's start (setting off, a ladder's rung, the step off its top): he
        // moves after the camera is placed in the frame, and it foresees him moving on as he
        // last moved.
        const auto moveOf = [&](long g, float out[3])
        {
            const auto a = mFrames.find(g - 1), b = mFrames.find(g);
            if (a == mFrames.end() || b == mFrames.end())
                return false;
            for (int i = 0; i < 3; ++i)
                out[i] = b->second.at[i] - a->second.at[i];
            return true;
        };
        float now[3], was[3];
        const bool unforeseen = moveOf(f, now) && moveOf(f - 1, was) &&
                                std::hypot(now[0] - was[0], now[1] - was[1], now[2] - was[2]) > kUnforeseen;
        ++tally->judged[kEyeInHim];
        if (!unforeseen && InHisFigure(s.eye, s.at, s.state, s.head ? s.headAt : nullptr))
        {
            std::snprintf(text, sizeof text,
                          "the eye at %.1f %.1f %.1f is in his figure (he stands at %.1f %.1f %.1f, state %d)",
                          double(s.eye[0]), double(s.eye[1]), double(s.eye[2]), double(s.at[0]), double(s.at[1]),
                          double(s.at[2]), s.state);
            note(kEyeInHim, f, text);
        }
        // 7. A solid between the eye and his head, for more than kHiddenFrames frames.
        if (s.head)
        {
            ++tally->judged[kHeadHidden];
            const std::string by = LineBlocked(level, scene, s.eye, s.at, s.headAt);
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

V2 CameraJudge::LookTrail(long g) const
{
    // Each frame's place weighs its frame's time, the oldest the share of it the span still
    // takes. Before a jump, or before the first frame the trace gives, the span is taken where he
    // then stood: the camera starts its mean afresh there.
    V2 sum = {0.0f, 0.0f}, place = mFrames.at(g).Ground();
    float covered = 0.0f;
    for (long f = g; covered < kLookTrail; --f)
    {
        const auto it = mFrames.find(f);
        const bool fresh = it == mFrames.end() || Length(it->second.Ground() - place) > kLookJump;
        if (!fresh)
            place = it->second.Ground();
        const float weight =
            fresh ? kLookTrail - covered : std::min(std::max(mRun.frameSeconds, 1e-3f), kLookTrail - covered);
        sum = sum + place * weight;
        covered += weight;
    }
    return sum * (1.0f / kLookTrail);
}

void CameraJudge::JudgePitch(long m, const Segment& segment, FaultNotes& note, Tally* tally) const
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
    // Held in close, the view looks up as far as the eye's way back from his look point lets it:
    // the eye stands that way's length times the cosine of the pitch behind the look point along
    // the view's heading, give or take the lens's margin off a wall; pushed off a wall nearer than
    // his figure's reach, or stepped back out of his figure to its edge, it tells nothing of that
    // way. The camera is placed before he moves in the frame, and its look point trails where he
    // then stood (LookTrail): the way is measured from the nearer of the two along the heading.
    const V2 viewing = Unit(V2{after->second.look[0], after->second.look[2]});
    const V2 eye = {after->second.eye[0], after->second.eye[2]};
    const float fromFeet = Dot(after->second.Ground() - eye, viewing);
    const bool told = fromFeet > kFigureColumn + kFigureEdge || fromFeet < kFigureColumn - kFigureEdge;
    const float behind = std::min(Dot(before->second.Ground() - eye, viewing), Dot(LookTrail(m - 1) - eye, viewing));
    const float cosine = std::cos(now / 180.0f * float(kPi));
    const float back =
        told ? std::max(0.0f, behind - kWallMargin) / std::max(cosine, 0.1f) : std::max(0.0f, behind - kPushIn);
    const float highest = back < kCloseIn ? std::max(kHighestLook, kCloseUp * back / kCloseIn) : kHighestLook;
    const bool atLimit = way > 0 ? now > kLowestLook - kLimitSlack : now < highest + kLimitSlack;
    // A move up that turned the view into a wall (its limit lowered) ends at the limit.
    if ((now - start) * way < -kPitchSlack && !(way < 0 && atLimit))
    {
        against(m, now);
        return;
    }
    // As far as asked, by half at least, unless the view ends at its limit.
    const float rate = AimingState(before->second.state) ? mRun.aimedPitchPerCount : mRun.pitchPerCount;
    if (rate > 0.0f)
    {
        ++tally->judged[kPitchShort];
        const float asked = float(move->second.second) * rate;
        if ((now - start) * way < 0.5f * std::fabs(asked) && !atLimit)
        {
            std::snprintf(text, sizeof text,
                          "the mouse moved %s (%d counts, %.1f degrees asked) at frame +%ld, and the view turned "
                          "%.1f degrees that way (pitch %.1f to %.1f, he at %.1f %.1f %.1f, state %d, the eye "
                          "%.0f back)",
                          way > 0 ? "down" : "up", move->second.second, double(std::fabs(asked)), m,
                          double((now - start) * way), double(start), double(now), double(before->second.at[0]),
                          double(before->second.at[1]), double(before->second.at[2]), before->second.state,
                          double(back));
            note(kPitchShort, m, text);
        }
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

} // namespace e2etest::walker
