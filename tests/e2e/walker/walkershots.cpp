// The walker's shot judge (walkershots.h).
#include "walkershots.h"

#include "walkercamera.h"

#include <cstdio>

namespace e2etest::walker
{
namespace walkershots
{

/// A soldier's figure as an upright box about where he stands.
Box SoldierBox(const Other& o, float half, float low, float high)
{
    // The low and high bounds are offsets from the actor's own height. The box keeps to the
    // world's axes and does not turn with the soldier, so one half size serves both ways.
    const float lo[3] = {o.at[0] - half, o.at[1] + low, o.at[2] - half};
    const float hi[3] = {o.at[0] + half, o.at[1] + high, o.at[2] + half};
    return Rect("the soldier " + o.name, lo, hi);
}

// True of the living and the fallen alike; callers look at the hit points themselves.
bool Soldier(const Other& o)
{
    return o.placed && o.skill == "MS_PNJMOVE";
}

/// Whether the segment a..c passes through the block's box (shrunk by shrink).
bool SegmentInBlock(const Block& b, const float a[3], const float c[3], float shrink)
{
    // Both ends are taken into the block's own frame, so a turned block can be tested by the same
    // routine as a level box.
    float la[3], lc[3];
    BlockFrame(b, a, la);
    BlockFrame(b, c, lc);
    return SegmentInSolid(BlockSolid(b), la, lc, shrink);
}

bool PointInBlock(const Block& b, const float p[3], float grow, float above = 0.0f)
{
    float local[3];
    BlockFrame(b, p, local);
    Box solid = BlockSolid(b);
    solid.high += above, solid.base += above;
    return PointInSolid(solid, local, grow);
}

// Goes by the body's wording in the level: one whose text lacks "tank" gets neither the sphere's
// allowance nor the wreck mark in JudgeRound.
bool IsTank(const Block& b)
{
    return b.what.find("tank") != std::string::npos;
}

/// Whether the point lies within the sphere round a box (its middle at mid, its half sizes) and
/// the round's width.
bool InReach(const float p[3], const float mid[3], float h0, float h1, float h2)
{
    const float dx = p[0] - mid[0], dy = p[1] - mid[1], dz = p[2] - mid[2];
    // A soldier's half sizes of 25, 20 and 90 give about 95.5, and 105.5 with the round's width.
    const float r = std::sqrt(h0 * h0 + h1 * h1 + h2 * h2) + kRoundWidth;
    return dx * dx + dy * dy + dz * dz <= r * r;
}

std::string Place(const float p[3])
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f %.0f %.0f", double(p[0]), double(p[1]), double(p[2]));
    return text;
}

} // namespace walkershots

// Makes two separate findings, what the flight passed through and whether the end is solid, and a
// round can fail both. A round that struck neither the world nor an actor is judged by its flight
// alone.
ShotVerdict JudgeRound(const Level& level, const Seen& fired, const Scene& scene, const Shot& shot)
{
    using namespace walkershots;
    ShotVerdict verdict;
    const float d[3] = {shot.end[0] - shot.from[0], shot.end[1] - shot.from[1], shot.end[2] - shot.from[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Stays null unless the round struck an actor that this frame lists, so each later use checks
    // it first.
    const Other* struck = nullptr;
    for (const Other& o : fired.others)
        if (shot.kind == 'a' && o.name == shot.hit)
            struck = &o;
    // The flight up to a little short of its end: what it passed through.
    if (length > kShotShort + 1.0f)
    {
        // The length check above keeps this fraction positive and rules out a division by zero. A
        // flight of 100 gives 0.94, so the judged part stops 6 short of the impact.
        const float keep = (length - kShotShort) / length;
        const float a[3] = {shot.from[0], shot.from[1], shot.from[2]};
        const float c[3] = {a[0] + d[0] * keep, a[1] + d[1] * keep, a[2] + d[2] * keep};
        for (const Box& b : level.boxes)
            // A ladder's rungs leave room between them; a round leaving inside a solid is not judged by it.
            if (verdict.through.empty() && b.what.find("ladder") == std::string::npos && !PointInSolid(b, a, 0.0f) &&
                SegmentInSolid(b, a, c, kShotGraze))
                verdict.through = b.what;
        // The struck actor's own body is judged here too; stopping short of the end is what keeps
        // an ordinary hit on its face from counting as a passage. Once something is named in
        // through, later solids are not looked at.
        for (const Block& b : scene.blocks)
            if (verdict.through.empty() && !PointInBlock(b, a, 0.0f) && SegmentInBlock(b, a, c, kShotGraze))
                verdict.through = b.what;
        for (const Other& o : fired.others)
            if (Soldier(o) && &o != struck)
            {
                // The core is narrower than the figure a round can strike, so one passing close by
                // his side is not taken to have gone through him.
                const Box core = SoldierBox(o, kSoldierCore, kSoldierCoreLow, kSoldierCoreHigh);
                if (!SegmentInSolid(core, a, c, 0.0f))
                    continue;
                // A fallen soldier is noted even when a solid was already named, since he is
                // counted and not a fault.
                if (o.hp > 0 && verdict.through.empty())
                    verdict.through = "the living soldier " + o.name;
                else if (o.hp <= 0)
                    verdict.pastTheFallen = true;
            }
    }
    // Where it ended.
    if (shot.kind == 'w')
    {
        // Only the level's boxes can answer for a hit on the world; the bodies actors carry are
        // judged in the other branch.
        bool solid = false;
        for (const Box& b : level.boxes)
            solid = solid || PointInSolid(b, shot.end, kShotReach);
        if (!solid)
            verdict.endsAt = "it struck the world at " + Place(shot.end) + ", where the level has nothing solid";
    }
    else if (shot.kind == 'a')
    {
        // A carried body comes before the soldier's figure, so an actor that has one is judged by
        // its block.
        const Block* carried = nullptr;
        for (const Block& b : scene.blocks)
            if (b.actor == shot.hit)
                carried = &b;
        if (carried)
        {
            const float mid[3] = {carried->middle.x, (carried->low + carried->high) * 0.5f, carried->middle.z};
            // Any body accepts an end within kShotReach of it. A tank's also accepts one within
            // the sphere round its hull, which takes in hits on the turret.
            if (!PointInBlock(*carried, shot.end, kShotReach) &&
                !(IsTank(*carried) && InReach(shot.end, mid, carried->half[0], carried->half[1],
                                              (carried->high - carried->low) * 0.5f)))
                verdict.endsAt = "it struck " + shot.hit + " at " + Place(shot.end) + ", off " + carried->what;
            else
                verdict.atAWreck = IsTank(*carried) && struck && struck->hp <= 0;
        }
        else if (struck && Soldier(*struck))
        {
            if (struck->hp <= 0)
                verdict.endsAt = "it stopped at " + Place(shot.end) + " where " + shot.hit +
                                 " stood, fallen: a fallen soldier's body lets a round pass";
            else
            {
                // The sphere's middle is half his height over his feet, 90 up.
                const float mid[3] = {struck->at[0], struck->at[1] + kSoldierHeight * 0.5f, struck->at[2]};
                if (!InReach(shot.end, mid, kSoldierHalf[0], kSoldierHalf[1], kSoldierHeight * 0.5f))
                    verdict.endsAt = "it struck " + shot.hit + " at " + Place(shot.end) + ", off his figure";
            }
        }
    }
    return verdict;
}

// tally must not be null, as JudgeShot writes to it unchecked.
std::vector<Fault> ShotJudge::Faults(Tally* tally) const
{
    std::vector<Fault> faults;
    for (const Segment& segment : mRun.segments)
    {
        // The notes are gathered afresh for each segment, so a fault is reported under the segment
        // it fell in.
        FaultNotes note(mRun.name, segment.what);
        // The trace may lack the segment's first frame, so the walk starts at the first one at or
        // after it; the last frame is included.
        for (auto it = mFrames.lower_bound(segment.from); it != mFrames.end() && it->first <= segment.to; ++it)
            for (const Shot& shot : it->second.shots)
                JudgeShot(shot, it->first, note, tally);
        note.AddTo(&faults);
    }
    return faults;
}

void ShotJudge::JudgeShot(const Shot& shot, long f, FaultNotes& note, Tally* tally) const
{
    // The actors as they stood when it left (the frame it ended in, when that is not traced).
    const long at = mFrames.count(shot.fired) ? shot.fired : f;
    // The frame looked up here exists: it is either the firing frame just found or f, which Faults
    // is walking over.
    const ShotVerdict verdict = JudgeRound(*mRun.level, mFrames.at(at), SceneAt(at), shot);
    // Counted before the verdict is read, so sound rounds enter the tally as well as faulty ones.
    ++tally->judged[kShotEnds];
    tally->shotsAtAWreck += verdict.atAWreck ? 1 : 0;
    tally->shotsPastTheFallen += verdict.pastTheFallen ? 1 : 0;
    if (verdict.through.empty() && verdict.endsAt.empty())
        return;
    char text[600];
    // The joined strings are temporaries that last until this call ends, so their c_str pointers
    // hold while it formats. A text too long for the buffer is cut.
    std::snprintf(text, sizeof text, "%s's round from %s ended %s (%s): %s%s%s", shot.shooter.c_str(),
                  walkershots::Place(shot.from).c_str(), walkershots::Place(shot.end).c_str(),
                  shot.kind == 'a' ? ("at " + shot.hit).c_str() : shot.kind == 'w' ? "the world" : "nothing",
                  verdict.through.empty() ? "" : ("it went through " + verdict.through).c_str(),
                  verdict.through.empty() || verdict.endsAt.empty() ? "" : "; ", verdict.endsAt.c_str());
    // Filed under the frame the round ended in, even when the actors were taken from the frame it
    // was fired in.
    note(kShotEnds, f, text);
}

} // namespace e2etest::walker
