// The judge of the hero's body: the invariants judged over a window of frames with a steady
// push, on the spot and shaking (walkerjudge.h).
#include "walkerjudge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace e2etest::walker
{

bool Judge::Steady(long from, long to, V2* push, uint32_t* keys) const
{
    V2 first;
    uint32_t firstKeys = 0;
    const bool pushed = PushAt(from, &first, &firstKeys);
    for (long f = from; f <= to; ++f)
    {
        const auto it = mFrames.find(f);
        if (it == mFrames.end() || !PushableState(it->second.state))
            return false;
        V2 d;
        uint32_t k = 0;
        if (PushAt(f, &d, &k) != pushed || k != firstKeys || (pushed && AngleBetween(d, first) > 3.0f))
            return false;
    }
    *push = pushed ? first : V2{};
    *keys = firstKeys;
    return true;
}

bool Judge::PushedByABody(long from, long to) const
{
    for (long g = from + 1; g <= to; ++g)
    {
        const auto now = mFrames.find(g), then = mFrames.find(g - 1);
        if (now == mFrames.end() || then == mFrames.end())
            continue;
        const Scene &a = SceneAt(g), &was = SceneAt(g - 1);
        const V2 p = then->second.Ground();
        for (const Block& b : a.blocks)
        {
            const auto there =
                std::find_if(was.blocks.begin(), was.blocks.end(), [&](const Block& x) { return x.actor == b.actor; });
            if (there == was.blocks.end() || !b.Moved(*there) || there->Distance(p) > 60.0f)
                continue;
            // The side nearest him came toward him.
            if (b.Distance(p) < there->Distance(p))
                return true;
        }
    }
    return false;
}

bool Judge::HeldByATurnAbout(long from, long to) const
{
    for (long f = from; f <= to; ++f)
        if (const auto s = mFrames.find(f); s != mFrames.end() && s->second.state == 96)
            return true;
    return false;
}

bool Judge::HeldByACrouch(long from, long to) const
{
    constexpr int kCrouchStand = 28;
    const long hold = long(std::ceil(1.2f / mRun.frameSeconds));
    const auto c = mRun.crouches.lower_bound(from - hold);
    if (c != mRun.crouches.end() && *c <= to)
        return true;
    int before = -1;
    for (long f = std::max(from - hold, 0L) - 1; f <= to; ++f)
        if (const auto s = mFrames.find(f); s != mFrames.end())
        {
            if (s->second.move == kCrouchStand && before != kCrouchStand && f >= from - hold)
                return true;
            before = s->second.move;
        }
    return false;
}

void Judge::JudgeOnTheSpot(const Segment& segment, FaultNotes& note, Tally* tally) const
{
    const Level& level = *mRun.level;
    char text[500];
    const long spot = long(std::ceil(0.5f / mRun.frameSeconds));
    const long first = Settled(segment);
    for (long f = first; f + spot <= segment.to; ++f)
    {
        V2 d;
        uint32_t keys = 0;
        // A body that came at him over the window (a door's leaf swinging open into his way) holds
        // him or puts him back where he was: the room ahead was judged before it came.
        if (Steady(f, f + spot, &d, &keys) && keys != 0 && !HeldByACrouch(f, f + spot) &&
            !HeldByATurnAbout(f, f + spot) && !PushedByABody(f, f + spot))
        {
            const Seen& s = mFrames.at(f);
            const std::string room = RoomAhead(level, SceneAt(f), s.Ground(), s.at[1], d, BodyTop(f, kHeadTop + kHeadRoom));
            if (!room.empty())
            {
                ++tally->judged[kOnTheSpot];
                // On the spot: never farther from where the window found him than a few units. A
                // roll the push came too late to turn carries him off it and he walks back.
                float moved = 0.0f;
                for (long g = f + 1; g <= f + spot; ++g)
                    moved = std::max(moved, Length(mFrames.at(g).Ground() - s.Ground()));
                if (moved < 5.0f)
                {
                    std::snprintf(text, sizeof text,
                                  "at %.1f %.1f %.1f (state %d) pushed %s along %.0f degrees (camera %.0f), %s, he "
                                  "moved %.1f in %.2f s",
                                  double(s.at[0]), double(s.at[1]), double(s.at[2]), s.state, KeyNames(keys).c_str(),
                                  double(HeadingOf(d)), double(s.camera), room.c_str(), double(moved),
                                  double(spot * mRun.frameSeconds));
                    note(kOnTheSpot, f, text);
                }
            }
        }
    }
}

void Judge::JudgeShaking(const Segment& segment, FaultNotes& note, Tally* tally) const
{
    char text[500];
    const long shake = long(std::ceil(0.6f / mRun.frameSeconds));
    const long first = Settled(segment);
    for (long f = first; f + shake <= segment.to; ++f)
    {
        V2 d;
        uint32_t keys = 0;
        if (!Steady(f, f + shake, &d, &keys))
            continue;
        ++tally->judged[kShaking];
        int reversals = 0, swings = 0;
        float biggest = 0.0f;
        V2 last{};
        float lastTurn = 0.0f;
        for (long g = f + 1; g <= f + shake; ++g)
        {
            const Seen& a = mFrames.at(g - 1);
            const Seen& b = mFrames.at(g);
            const V2 step = b.Ground() - a.Ground();
            if (Length(step) > 0.5f && Length(last) > 0.5f && Dot(step, last) < 0.0f)
            {
                ++reversals;
                biggest = std::max(biggest, Length(step));
            }
            if (Length(step) > 0.5f)
                last = step;
            const float turn = Wrap(HeadingOf(b.Forward()) - HeadingOf(a.Forward()));
            if (std::fabs(turn) > 4.0f)
            {
                if (lastTurn != 0.0f && (turn > 0) != (lastTurn > 0))
                    ++swings;
                lastTurn = turn;
            }
        }
        const Seen& s = mFrames.at(f);
        // A roll carries him along his facing, steered toward the push only as far as it has room
        // to turn over (a wall in the push's way holds the turn): what it carries him is the
        // roll's, not a creep back.
        float back = 0.0f;
        for (long g = f + 1; keys && g <= f + shake; ++g)
            if (const Seen& b = mFrames.at(g); !(b.state == kRollState && b.move == kRollMove))
                back -= Dot(b.Ground() - mFrames.at(g - 1).Ground(), d);
        std::string what;
        if (reversals >= 3)
            what = "went back and forth " + std::to_string(reversals) + " times (steps up to " +
                   std::to_string(int(std::lround(biggest))) + ")";
        else if (back > 4.0f && !PushedByABody(f, f + shake))
            what = "crept back " + std::to_string(int(std::lround(back))) + " against the push";
        else if (swings >= 3)
            what = "his facing swung to and fro " + std::to_string(swings) + " times";
        if (!what.empty())
        {
            std::snprintf(text, sizeof text,
                          "from %.1f %.1f %.1f (state %d) with %s held (camera %.0f), in %.2f s he %s", double(s.at[0]),
                          double(s.at[1]), double(s.at[2]), s.state, KeyNames(keys).c_str(), double(s.camera),
                          double(shake * mRun.frameSeconds), what.c_str());
            note(kShaking, f, text);
        }
    }
}

} // namespace e2etest::walker
