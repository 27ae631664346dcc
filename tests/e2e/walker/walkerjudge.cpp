// The judge of the hero's body: the frame's invariants (walkerjudge.h).
#include "walkerjudge.h"

#include "walkercamera.h"
#include "walkerdead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace e2etest::walker
{

std::vector<Fault> Judge::Faults(Tally* tally)
{
    std::vector<Fault> faults;
    for (const Segment& segment : mRun.segments)
    {
        ++tally->segments;
        ++tally->kinds[segment.kind];
        FaultNotes note(mRun.name, segment.what);
        JudgeSegment(segment, note, tally);
        note.AddTo(&faults);
        // The walker's own check: the push the game first read went the way the case meant,
        // within 20 degrees (near a wall the view stands off it, and the keys' way turns with
        // it).
        V2 push;
        if (segment.keys != 0 && PushAt(segment.from + 2, &push))
        {
            ++tally->pushed;
            V2 meant;
            PushOf(segment.keys, segment.camera, &meant);
            if (AngleBetween(push, meant) > 20.0f)
                tally->offHeading.push_back(mRun.name + ", " + segment.what + ": pushed along " +
                                            std::to_string(int(HeadingOf(push))) + " instead of " +
                                            std::to_string(int(HeadingOf(meant))));
        }
    }
    return faults;
}

bool Judge::PushAt(long f, V2* push, uint32_t* keys) const
{
    const auto held = mRun.held.find(f - 1);
    const uint32_t k = held == mRun.held.end() ? 0u : held->second;
    if (keys)
        *keys = k;
    const auto before = mFrames.find(f - 1);
    return before != mFrames.end() && PushOf(k, before->second.camera, push);
}

void Judge::JudgeSegment(const Segment& segment, FaultNotes& note, Tally* tally)
{
    const long first = Settled(segment);
    // A soldier walking where the walker put him, or a body he was put in, is the walker's
    // doing, not the game's.
    bool figures = true, bodies = true;
    if (const auto start = mFrames.find(segment.from); start != mFrames.end())
    {
        const Scene& scene = SceneAt(segment.from);
        for (const Figure& fig : scene.figures)
            if (Length(fig.at - start->second.Ground()) < 2.0f * kFigureRadius + 20.0f)
                figures = false;
        for (const Block& body : scene.blocks)
            if (body.Distance(start->second.Ground()) < kBody)
                bodies = false;
    }
    for (long f = first; f <= segment.to; ++f)
    {
        const auto it = mFrames.find(f);
        if (it == mFrames.end() || mRun.handled.count(f))
            continue;
        const Seen& s = it->second;
        const Scene& scene = SceneAt(f);
        const Scene unmoved = StillBodies(scene, f);
        JudgeInside(s, f, unmoved, figures, bodies, note, tally);
        JudgeHead(s, f, unmoved, note, tally);
        JudgeHeadTop(s, f, unmoved, note, tally);
        JudgeSoldiers(f, unmoved, note);
        JudgeDead(f, note, tally);
        JudgePutOff(s, f, scene, note, tally);
        JudgeUnder(s, f, note, tally);
        JudgeSpeed(segment, s, f, scene, unmoved, note, tally);
        JudgeAbove(s, f, note, tally);
        JudgeGrab(segment, s, f, note, tally);
    }
    JudgeOnTheSpot(segment, note, tally);
    JudgeShaking(segment, note, tally);
}

void Judge::JudgeInside(const Seen& s, long f, const Scene& unmoved, bool figures, bool bodies, FaultNotes& note,
                        Tally* tally) const
{
    const Level& level = *mRun.level;
    char text[400];
    const V2 p = s.Ground();
    const float y = s.at[1];
    // Inside a solid, or a body (a body that jumped there, made or put by a script, is given the
    // frame after to put him out of it).
    ++tally->judged[kInside];
    ++tally->judged[kInsideABody];
    float depth = 0.0f;
    Scene still = unmoved;
    if (!bodies)
        still.blocks.clear();
    const float top = BodyTop(f, kHeadTop - kHeadInside);
    const std::string inside = InsideOf(level, still, p, y, &depth, OnLadderState(s.state), figures, top);
    if (!inside.empty())
    {
        std::snprintf(text, sizeof text,
                      "at %.1f %.1f %.1f (state %d, his head's top %.0f high) his middle is %.1f into %s", double(p.x),
                      double(y), double(p.z), s.state, double(top + kHeadInside), double(depth), inside.c_str());
        const bool solid =
            std::any_of(level.boxes.begin(), level.boxes.end(), [&](const Box& b) { return b.what == inside; });
        note(solid ? kInside : kInsideABody, f, text);
    }
}

void Judge::JudgeHead(const Seen& s, long f, const Scene& unmoved, FaultNotes& note, Tally* tally) const
{
    // Aiming, his head hangs out past his body: wherever he stands and however he came there, the
    // way out to it from over his feet, at its height, never takes its middle through a wall or a
    // door's leaf. A head no higher than his waist is his fall's or his roll's (each has its own
    // rules), and a face lower than his waist one he walks over, not a wall.
    if (!s.head || s.state == 0 || s.headAt[1] <= s.at[1] + kWaist)
        return;
    ++tally->judged[kHeadThrough];
    const V2 feet = s.Ground(), head = {s.headAt[0], s.headAt[2]};
    const V2 way = head - feet;
    const float y = s.headAt[1], reach = Length(way);
    float deepest = kHeadPast;
    std::string what;
    const auto offer = [&](const std::string& name, float entered)
    {
        if ((1.0f - entered) * reach > deepest)
            deepest = (1.0f - entered) * reach, what = name;
    };
    float t0 = 0.0f, t1 = 0.0f;
    for (const Box& b : mRun.level->boxes)
        if (b.low < y && b.Top(head) > y && b.Top(head) > s.at[1] + kWaist &&
            !(OnLadderState(s.state) && b.what.find("ladder") != std::string::npos) && b.Clip(feet, way, &t0, &t1))
            offer(b.what, t0);
    for (const Block& b : unmoved.blocks)
        if (b.low < y && b.high > y && b.Clip(feet, way, &t0))
            offer(b.what, t0);
    if (what.empty())
        return;
    char text[400];
    std::snprintf(text, sizeof text,
                  "at %.1f %.1f %.1f (state %d) his head drawn at %.1f %.1f %.1f is %.1f through the face of %s",
                  double(feet.x), double(s.at[1]), double(feet.z), s.state, double(head.x), double(y), double(head.z),
                  double(deepest), what.c_str());
    note(kHeadThrough, f, text);
}

void Judge::JudgeSoldiers(long f, const Scene& unmoved, FaultNotes& note) const
{
    // A soldier at his post or walking, in a doorway a door shuts on or where a crate comes: the
    // game has the frame after a body jumped on to him to put him out of it, as for the hero. And
    // as the hero, a living soldier never stands with his body in the level's solids, walking up or
    // down a rise, along a wall, or where he was put.
    char text[400];
    for (const Figure& fig : SceneAt(f).figures)
    {
        float depth = 0.0f;
        const std::string in = InsideOf(*mRun.level, Scene{}, fig.at, fig.y, &depth, false, false);
        if (!in.empty())
        {
            std::snprintf(text, sizeof text, "the soldier %s at %.1f %.1f %.1f: his middle is %.1f into %s",
                          fig.name.c_str(), double(fig.at.x), double(fig.y), double(fig.at.z), double(depth),
                          in.c_str());
            note(kInside, f, text);
        }
        for (const Block& b : unmoved.blocks)
            if (Overlaps(b.low, b.high, fig.y) && b.Distance(fig.at) < kBody)
            {
                std::snprintf(text, sizeof text, "the soldier %s at %.1f %.1f %.1f: his middle is %.1f into %s",
                              fig.name.c_str(), double(fig.at.x), double(fig.y), double(fig.at.z),
                              double(kBody - b.Distance(fig.at)), b.what.c_str());
                note(kInsideABody, f, text);
            }
    }
}

void Judge::JudgeDead(long f, FaultNotes& note, Tally* tally) const
{
    // Every soldier dead, and the hero dead, as a dead man lies (walkerdead.h).
    for (const DeadMan& man : DeadAt(f))
    {
        const auto dead = [&](long back) -> const DeadMan*
        {
            for (const DeadMan& d : DeadAt(f - back))
                if (d.name == man.name)
                    return &d;
            return nullptr;
        };
        JudgeDeadMan(*mRun.level, mRun.frameSeconds, dead,
                     [&](Invariant invariant, const std::string& text) { note(invariant, f, text); }, tally);
    }
}

const std::vector<DeadMan>& Judge::DeadAt(long f) const
{
    if (const auto it = mDead.find(f); it != mDead.end())
        return it->second;
    const auto frame = mFrames.find(f);
    return mDead.emplace(f, frame == mFrames.end() ? std::vector<DeadMan>() : DeadOf(frame->second)).first->second;
}

void Judge::JudgePutOff(const Seen& s, long f, const Scene& scene, FaultNotes& note, Tally* tally) const
{
    // Whoever a body comes near (made or moved on to him, a leaf swinging at him, a hull turned or
    // driven at him) is put out of it on to what he can stand on, never over a drop.
    char text[400];
    const Level& level = *mRun.level;
    const auto judge = [&](const std::string& who, V2 p, float y)
    {
        if (std::none_of(scene.blocks.begin(), scene.blocks.end(),
                         [&](const Block& b) { return b.Distance(p) < kFigureRadius + 20.0f; }))
            return;
        ++tally->judged[kPutOff];
        const float under = Support(level, p, y);
        if (y - under > kStep)
        {
            std::snprintf(text, sizeof text, "%s at %.1f %.1f %.1f by %s stands %.1f above what is under him",
                          who.c_str(), double(p.x), double(y), double(p.z), NearestSolid(s).c_str(), double(y - under));
            note(kPutOff, f, text);
        }
    };
    if (s.state != 0 && !OnLadderState(s.state))
        judge("he (state " + std::to_string(s.state) + ")", s.Ground(), s.at[1]);
    for (const Figure& fig : scene.figures)
        judge("the soldier " + fig.name, fig.at, fig.y);
}

float Judge::BodyTop(long f, float slack) const
{
    const long second = long(std::ceil(1.0f / mRun.frameSeconds));
    float head = -1.0f;
    for (auto it = mFrames.lower_bound(f - second); it != mFrames.end() && it->first <= f; ++it)
        if (it->second.head)
            head = std::max(head, it->second.headAt[1] - it->second.at[1]);
    return (head < 0.0f ? kHead : std::min(kHead, head)) + slack;
}

void Judge::JudgeUnder(const Seen& s, long f, FaultNotes& note, Tally* tally) const
{
    // His feet under the floor: under what stands under his middle (a step's top he sank into, or
    // the ground however far under it), on or off a ladder.
    if (s.state == 0)
        return;
    char text[400];
    const V2 p = s.Ground();
    const float y = s.at[1];
    ++tally->judged[kUnder];
    float floor = -1e9f;
    for (const Box& b : mRun.level->boxes)
        if (b.Inside(p) && (b.what == "ground" || b.Top(p) <= y + kStepUp))
            floor = std::max(floor, b.Top(p));
    if (floor > -1e8f && y < floor - kSink)
    {
        std::snprintf(text, sizeof text, "at %.1f %.1f %.1f (state %d) his feet are %.1f under the floor", double(p.x),
                      double(y), double(p.z), s.state, double(floor - y));
        note(kUnder, f, text);
    }
}

void Judge::JudgeSpeed(const Segment& segment, const Seen& s, long f, const Scene& scene, const Scene& unmoved,
                       FaultNotes& note, Tally* tally) const
{
    // How far the frame carried him, off ladders and out of a script's hand.
    const auto last = mFrames.find(f - 1);
    if (!(last != mFrames.end() && f > Settled(segment) && !mRun.handled.count(f - 1) && s.state != 0 &&
          last->second.state != 0 && !OnLadderState(s.state) && !OnLadderState(last->second.state)))
        return;
    char text[400];
    const V2 p = s.Ground();
    const float y = s.at[1];
    ++tally->judged[kSpeed];
    const float across = Length(p - last->second.Ground()), up = std::fabs(y - last->second.at[1]);
    const float most = kRunSpeed * mRun.frameSeconds * 1.25f + 2.0f;
    // A body that jumped over where he stood (made or put there by a script) puts him out of it at
    // once: the body's doing, not his. It came over him where it reached his body, not only his
    // middle.
    const bool putOut = std::any_of(scene.blocks.begin(), scene.blocks.end(),
                                    [&](const Block& b)
                                    {
                                        return b.Distance(last->second.Ground()) < kFigureRadius &&
                                               std::none_of(unmoved.blocks.begin(), unmoved.blocks.end(),
                                                            [&](const Block& x) { return x.actor == b.actor; });
                                    });
    if (!putOut && (across > most || up > kSnapReach + 5.0f))
    {
        std::snprintf(text, sizeof text,
                      "from %.1f %.1f %.1f (state %d) to %.1f %.1f %.1f (state %d) in a frame: %.1f across "
                      "(a run goes %.1f), %.1f up or down",
                      double(last->second.at[0]), double(last->second.at[1]), double(last->second.at[2]),
                      last->second.state, double(p.x), double(y), double(p.z), s.state, double(across),
                      double(kRunSpeed * mRun.frameSeconds), double(up));
        note(kSpeed, f, text);
    }
}

void Judge::JudgeAbove(const Seen& s, long f, FaultNotes& note, Tally* tally) const
{
    // Under a script's hand (state 0) he is where the script leaves him.
    if (s.state == 0)
        return;
    ++tally->judged[kAbove];
    if (OnLadderState(s.state))
    {
        JudgeOnLadder(s, f, note);
        return;
    }
    char text[400];
    const V2 p = s.Ground();
    const float y = s.at[1];
    const float under = Support(*mRun.level, p, y);
    if (y - under > kStep)
    {
        std::snprintf(text, sizeof text,
                      "at %.1f %.1f %.1f (state %d, off a ladder) he stands %.1f above what is under him", double(p.x),
                      double(y), double(p.z), s.state, double(y - under));
        note(kAbove, f, text);
    }
}

void Judge::JudgeOnLadder(const Seen& s, long f, FaultNotes& note) const
{
    char text[300];
    const V2 p = s.Ground();
    const float y = s.at[1];
    const Ladder* l = NearestLadder(p);
    if (!l || Length(l->middle - p) > l->half + 150.0f)
    {
        std::snprintf(text, sizeof text, "at %.1f %.1f %.1f he climbs (state %d) by %s, where the level has no ladder",
                      double(p.x), double(y), double(p.z), s.state, NearestSolid(s).c_str());
        note(kAbove, f, text);
        return;
    }
    const float out = Dot(p - l->middle, l->normal), across = Dot(p - l->middle, l->Along());
    std::string where;
    if (y > l->top + kStep)
        where = "above its top (" + std::to_string(int(std::lround(l->top))) + ") by " +
                std::to_string(int(std::lround(y - l->top)));
    else if (y < l->foot - kSink)
        where = "below its foot by " + std::to_string(int(std::lround(l->foot - y)));
    else if (std::fabs(across) > l->half + (y > l->top - 40.0f ? 40.0f : 20.0f))
        where = "beside it, " + std::to_string(int(std::lround(std::fabs(across) - l->half))) + " past its end";
    else if (y <= l->top - 40.0f && (out < 10.0f || out > 80.0f))
        where = out < 10.0f ? "behind its rungs" : "away from its rungs";
    else if (out < -150.0f || out > 80.0f)
        where = "away from its top";
    if (!where.empty())
    {
        std::snprintf(text, sizeof text, "at %.1f %.1f %.1f (state %d) he is on %s %s", double(p.x), double(y),
                      double(p.z), s.state, l->what.c_str(), where.c_str());
        note(kAbove, f, text);
    }
}

void Judge::JudgeGrab(const Segment& segment, const Seen& s, long f, FaultNotes& note, Tally* tally) const
{
    const auto before = mFrames.find(f - 1);
    if (!(f > segment.from && before != mFrames.end() && (s.state == 192 || s.state == 224) &&
          !OnLadderState(before->second.state)))
        return;
    ++tally->judged[kGrab];
    if (const Ladder* l = NearestLadder(before->second.Ground());
        l && Length(l->middle - before->second.Ground()) < l->half + 150.0f)
        ++(before->second.at[1] > (l->foot + l->top) * 0.5f ? tally->grabsFromTheTop : tally->grabsFromTheFoot);
    const std::string why = GrabFault(before->second, f);
    if (!why.empty())
        note(kGrab, f, why);
}

Scene Judge::StillBodies(const Scene& scene, long f) const
{
    Scene still = scene;
    still.blocks.clear();
    for (const Block& b : scene.blocks)
    {
        bool jumped = false;
        for (long g : {f, f - 1})
        {
            const auto now = mFrames.find(g), then = mFrames.find(g - 1);
            if (now == mFrames.end() || then == mFrames.end())
                continue;
            const Scene &a = SceneAt(g), &was = SceneAt(g - 1);
            const auto here =
                std::find_if(a.blocks.begin(), a.blocks.end(), [&](const Block& x) { return x.actor == b.actor; });
            const auto there =
                std::find_if(was.blocks.begin(), was.blocks.end(), [&](const Block& x) { return x.actor == b.actor; });
            if (here != a.blocks.end() && (there == was.blocks.end() || Length(here->middle - there->middle) > 40.0f))
                jumped = true;
        }
        if (!jumped)
            still.blocks.push_back(b);
    }
    return still;
}

const Ladder* Judge::NearestLadder(V2 p) const
{
    const Ladder* best = nullptr;
    for (const Ladder& l : mRun.level->ladders)
        if (!best || Length(l.middle - p) < Length(best->middle - p))
            best = &l;
    return best;
}

std::string Judge::NearestSolid(const Seen& s) const
{
    const V2 p = s.Ground();
    std::string what = "nothing";
    float nearest = 1e9f;
    for (const Box& b : mRun.level->boxes)
        if (b.what != "ground" && Overlaps(b.low, b.Top(p), s.at[1]) && FootprintDistance(b, p) < nearest)
            nearest = FootprintDistance(b, p), what = b.what;
    for (const Block& b : SceneAt(s.since).blocks)
        if (b.Distance(p) < nearest)
            nearest = b.Distance(p), what = b.what;
    return what + " " + std::to_string(int(std::lround(nearest))) + " away";
}

std::string Judge::GrabFault(const Seen& before, long f) const
{
    const V2 p = before.Ground();
    const Ladder* l = NearestLadder(p);
    char text[400];
    if (!l || Length(l->middle - p) > l->half + 150.0f)
    {
        std::snprintf(text, sizeof text, "put on a ladder at %.1f %.1f %.1f by %s, where the level has no ladder",
                      double(p.x), double(before.at[1]), double(p.z), NearestSolid(before).c_str());
        return text;
    }
    // From its top when he stood nearer its top than its foot.
    const bool top = before.at[1] > (l->foot + l->top) * 0.5f;
    const V2 toward = top ? l->normal : l->normal * -1.0f;
    V2 push;
    uint32_t keys = 0;
    const bool pushed = PushAt(f, &push, &keys);
    const float facing = AngleBetween(before.Forward(), toward);
    const float pushing = pushed ? AngleBetween(push, toward) : 180.0f;
    const float out = Dot(p - l->middle, l->normal), across = Dot(p - l->middle, l->Along());
    const float reach = top ? -out : out;
    std::string why;
    if (!pushed)
        why = "with no key held";
    else if (pushing > 60.0f)
        why = "pushing " + std::to_string(int(pushing)) + " degrees away from it";
    if (facing > 60.0f)
        why +=
            (why.empty() ? "" : ", ") + std::string("facing ") + std::to_string(int(facing)) + " degrees away from it";
    if (reach > 80.0f || (top && reach < -40.0f))
        why += (why.empty() ? "" : ", ") + std::string("from ") + std::to_string(int(reach)) + " away";
    // His body (a 35 stance) reaches over the ladder's width.
    if (std::fabs(across) > l->half + kFigureRadius)
        why += (why.empty() ? "" : ", ") + std::string("from ") + std::to_string(int(std::fabs(across) - l->half)) +
               " past its end";
    if (!top && before.at[1] > l->foot + kStep)
        why += (why.empty() ? "" : ", ") + std::string("from above its foot");
    if (why.empty())
        return "";
    std::snprintf(text, sizeof text, "put on %s %s at %.1f %.1f %.1f (keys %s): %s", l->what.c_str(),
                  top ? "from its top" : "at its foot", double(p.x), double(before.at[1]), double(p.z),
                  KeyNames(keys).c_str(), why.c_str());
    return text;
}

} // namespace e2etest::walker
