// On the ground: a step or a placement set on the ground by the snap under his middle, then one rule
// for his body against the ledges and rises his legs meet (held on a ledge's top, stepped up on to a
// rise, a placement moved out beside a face, a step deeper into a face not taken).
#include "animmove_local.h"
#include "animmovectrl.h"
#include "collision.h"
#include "frame.h"
#include "hbclock.h"
#include "tsactor.h"
#include "w3danimobject.h"
#include "world.h"

#include <algorithm>
#include <cmath>

using namespace animmove;

namespace
{
/// How far his legs and, above his waist, his chest reach out from his middle: a drop never lands
/// him with a face that stands over his knees nearer than these.
constexpr float kLegsReach = 6.0f;
constexpr float kChestReach = 16.0f;
/// How far over a ledge's side the ground he is held on is looked for.
constexpr float kLedgeFoot = 0.5f;

/// The nearest wall face to an upright line (at x, z) over a band of heights: its reach out from
/// the line at each height (legs up to the waist, chest above), and the face met furthest inside it.
struct LedgeQuery
{
    float x, z;
    float low, waist, high;
    /// Where his chest ends and his head begins (its bone): over it his head's ball, its reach
    /// narrowing to its top.
    float head;
    /// The most a face stands inside his reach, where (its nearest point's x, z) and its normal.
    float depth;
    float nearestX, nearestZ;
    float distance;
    Vector normal;
    bool legs;
};

/// The horizontal distance from (x, z) to the triangle's part between the heights low and high,
/// and its nearest point there; false when no part of it lies between them.
bool BandDistance(const Vector* const corners[3], float low, float high, float x, float z, float* distance,
                  float* nearestX, float* nearestZ)
{
    // The triangle clipped by the two heights: at most five corners.
    Vector polygon[8], clipped[8];
    int32_t count = 3;
    for (int32_t i = 0; i < 3; ++i)
        polygon[i] = *corners[i];
    for (int32_t side = 0; side < 2; ++side)
    {
        const auto keeps = [&](const Vector& v) { return side == 0 ? v.y >= low : v.y <= high; };
        const float level = side == 0 ? low : high;
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            const Vector& a = polygon[i];
            const Vector& b = polygon[(i + 1) % count];
            if (keeps(a))
                clipped[kept++] = a;
            if (keeps(a) != keeps(b))
            {
                const float t = (level - a.y) / (b.y - a.y);
                clipped[kept++] = {a.x + (b.x - a.x) * t, level, a.z + (b.z - a.z) * t};
            }
        }
        count = kept;
        for (int32_t i = 0; i < count; ++i)
            polygon[i] = clipped[i];
        if (!count)
            return false;
    }
    // Seen from above: inside the clipped part (a face leaning over him), or the nearest of its
    // sides.
    bool inside = count >= 3;
    float sign = 0.0f;
    float best = 3.4028235e38f;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector& a = polygon[i];
        const Vector& b = polygon[(i + 1) % count];
        const float ex = b.x - a.x, ez = b.z - a.z;
        const float cross = ex * (z - a.z) - ez * (x - a.x);
        if (std::fabs(cross) > 1e-4f)
        {
            if (sign != 0.0f && (cross > 0.0f) != (sign > 0.0f))
                inside = false;
            sign = cross;
        }
        const float length = ex * ex + ez * ez;
        const float t = length > 0.0f ? std::clamp(((x - a.x) * ex + (z - a.z) * ez) / length, 0.0f, 1.0f) : 0.0f;
        const float px = a.x + ex * t, pz = a.z + ez * t;
        const float d = std::hypot(x - px, z - pz);
        if (d < best)
        {
            best = d;
            *nearestX = px;
            *nearestZ = pz;
        }
    }
    if (inside && sign != 0.0f)
    {
        best = 0.0f;
        *nearestX = x;
        *nearestZ = z;
    }
    *distance = best;
    return true;
}

CollisionTriangle* OnLedgeTriangle(IntersectionPrimitive*, WorldSector*, CollisionTriangle* triangle, float, void* data)
{
    auto* query = static_cast<LedgeQuery*>(data);
    const Vector n = Normalised(triangle->normal);
    if (std::fabs(n.y) >= 0.1f || !triangle->vertices[0] || !triangle->vertices[1] || !triangle->vertices[2])
        return triangle;
    const Vector* const corners[3] = {triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]};
    // His head over its bone reaches out as far as its ball does, in bands of its height.
    constexpr int32_t kHeadBands = 6;
    const float chest = std::min(query->head, query->high), slice = kHeadRadius / float(kHeadBands);
    float bands[2 + kHeadBands][3] = {{query->low, std::min(query->waist, query->high), kLegsReach},
                                      {std::max(query->waist, query->low), chest, kChestReach}};
    for (int32_t i = 0; i < kHeadBands; ++i)
    {
        const float rise = slice * float(i);
        bands[2 + i][0] = std::max(chest + rise, query->low);
        bands[2 + i][1] = i + 1 < kHeadBands ? std::min(chest + rise + slice, query->high) : query->high;
        bands[2 + i][2] = std::sqrt(kHeadRadius * kHeadRadius - rise * rise);
    }
    for (const auto& band : bands)
    {
        float distance = 0.0f, px = 0.0f, pz = 0.0f;
        if (band[1] <= band[0] || !BandDistance(corners, band[0], band[1], query->x, query->z, &distance, &px, &pz))
            continue;
        if (band[2] - distance > query->depth)
        {
            query->depth = band[2] - distance;
            query->distance = distance;
            query->nearestX = px;
            query->nearestZ = pz;
            query->normal = n;
            query->legs = band[2] == kLegsReach;
        }
    }
    return triangle;
}
} // namespace

bool AnimMoveCtrl::ApplyStep(const Vector& step, Vector* taken)
{
    if (!(mMoveFlags & kFollowGround))
    {
        Frame::Translate(mModel->GetEngineFrame(), &step, 2);
        return true;
    }
    TsActor* actor = GetActor();
    const bool walled = (mMode & kModeWalls) && !(mMode & kModeApproach);
    if (actor && StepOnGround(actor, step, walled))
        return true;
    // With no wall test to take him up to what stops him, or held by what is over his head (which no
    // wall test meets), he goes the share of the step that is clear (to a sixteenth of it), as a
    // walker whose walls are tested does; with no wall test, his own step slides on along the face
    // that stops him.
    const bool shares = !walled || mCeilingMet;
    if (actor && shares)
    {
        Vector gone = {0, 0, 0};
        if (taken && !walled)
            gone = SlideOnGround(actor, step);
        else
            for (float share = 0.5f; share >= 1.0f / 16.0f && Length(gone) <= 0.0f; share *= 0.5f)
                if (StepOnGround(actor, Scaled(step, share), walled))
                    gone = Scaled(step, share);
        if (Length(gone) > 0.0f)
        {
            if (taken)
                *taken = gone;
            return true;
        }
    }
    mResultFlags |= kGroundRefused;
    return false;
}

bool AnimMoveCtrl::StepOnGround(TsActor* actor, const Vector& step, bool walled)
{
    Frame* frame = mModel->GetEngineFrame();
    const Matrix before = frame->modelling;
    mRefusedSet = false;
    return SetOnGround(actor, step, before, Frame::GetWorldMatrix(frame)->pos.y + step.y, walled, false);
}

Vector AnimMoveCtrl::SlideOnGround(TsActor* actor, const Vector& step)
{
    Vector gone = {0, 0, 0};
    Vector ahead = step;
    Vector lastOut = {0, 0, 0};
    // The face that refused the whole step; each share refused on the way to it shows it nearer.
    // Its way out is from its nearest point, round its edge beside a corner, as the wall test's is.
    LedgeContact face = mRefused;
    bool faced = mRefusedSet;
    const float seconds = HbGameClock::Instance()->mStepSeconds;
    for (int32_t turn = 0; turn < kSlideTurns; ++turn)
    {
        // Up to the face: the largest share of what is ahead that it lets him take.
        Vector near = {0, 0, 0};
        for (float share = 0.5f; share >= 1.0f / 16.0f; share *= 0.5f)
        {
            if (StepOnGround(actor, Scaled(ahead, share), false))
            {
                near = Scaled(ahead, share);
                break;
            }
            if (mRefusedSet)
                face = mRefused, faced = true;
        }
        gone = Sum(gone, near);
        const Vector rest = Sub(ahead, near);
        // Along it: the rest slid as the wall test slides him, never back against his step nor
        // back into a face he slid along this frame (a corner holds him), never against the step
        // he took last frame (he would shake between two faces): both judged along the face, never
        // by the hair the slide keeps off it, which at a high frame rate outweighs a frame's slide.
        // Into a body, or off the walkable area where his mode tests it, the slide goes only up to
        // it, as those tests go. (The walkable area's 0x80 is the bodies' and walls' slide's: his
        // walk is kept on no area, and a slide along a face keeps him no nearer it than his walk
        // took him.)
        const Vector out = faced ? Normalised(Vector{-face.across.x, 0.0f, -face.across.z}) : Vector{0, 0, 0};
        Vector slid, along;
        if (Length(out) <= 0.0f || !SlideAlong(rest, out, seconds, &slid, &along) ||
            HorizontalDot(along, step) <= 0.0f || (turn > 0 && HorizontalDot(lastOut, out) <= 0.0f) ||
            HorizontalDot(along, mPreviousStep) < 0.0f)
            break;
        if (const uint32_t met = TestPosition(slid))
        {
            // What he slides into stops him as it stops his step.
            mResultFlags |= met;
            float share = 1.0f;
            slid = Scaled(slid, FreeShare(slid, Vector{0, 0, 0}, &share));
            if (Length(slid) <= 0.0f)
                break;
        }
        lastOut = out;
        if (StepOnGround(actor, slid, false))
        {
            gone = Sum(gone, slid);
            break;
        }
        faced = mRefusedSet;
        face = mRefused;
        ahead = slid;
    }
    return gone;
}

int32_t AnimMoveCtrl::PlaceOnGround(const Vector* offset)
{
    TsActor* actor = GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    // The rule's own snaps come back here through the actor: they are the line under his middle.
    if (!actor || !frame || mSettling)
        return actor ? actor->TsActor::SnapToGround(offset) : 0;
    const Vector step = offset ? *offset : Vector{0, 0, 0};
    const Matrix before = frame->modelling;
    return SetOnGround(actor, step, before, Frame::GetWorldMatrix(frame)->pos.y + step.y, false, true) ? 1 : 0;
}

bool AnimMoveCtrl::FaceInBody(const Vector& offset, float from, float to, LedgeContact* contact) const
{
    FigureBody figure;
    FigureOf(mModel, offset, &figure, this);
    if (!figure.count || !mStaticWorld)
        return false;
    float lowest = 3.4028235e38f, waist = 3.4028235e38f;
    for (int32_t k = 0; k < figure.count; ++k)
    {
        lowest = std::min(lowest, figure.middles[k] - figure.columns[k].radius);
        waist = std::min(waist, figure.middles[k]);
    }
    LedgeQuery query = {};
    query.low = std::max(lowest, from);
    query.waist = waist;
    query.high = std::min(to, figure.head);
    query.head = figure.head - kHeadRadius;
    if (query.high - query.low <= 0.01f)
        return false;
    for (int32_t k = 0; k < figure.count && query.depth <= 0.0f; ++k)
    {
        query.x = figure.columns[k].x;
        query.z = figure.columns[k].z;
        const float half = 0.5f * (query.high - query.low);
        IntersectionPrimitive column;
        column.type = kIntersectSphere;
        column.data.sphere.centre = {query.x, query.low + half, query.z};
        column.data.sphere.radius = std::sqrt(half * half + kChestReach * kChestReach);
        World::ForAllTriangleIntersections(mStaticWorld, &column, OnLedgeTriangle, &query);
    }
    if (query.depth <= 0.0f)
        return false;
    if (contact)
    {
        contact->feet = figure.feet;
        contact->stepUp = lowest - figure.feet;
        contact->distance = query.distance;
        contact->depth = query.depth;
        contact->legs = query.legs;
        // Which way the ledge lies from his middle: to the face's nearest point, or back through
        // the face when his middle stands on it.
        contact->across = Vector{query.nearestX - query.x, 0.0f, query.nearestZ - query.z};
        if (query.distance > 1e-3f)
            contact->across = Scaled(contact->across, 1.0f / query.distance);
        else
            contact->across = Normalised(Vector{-query.normal.x, 0.0f, -query.normal.z});
    }
    return true;
}

bool AnimMoveCtrl::BodyInFaces(float tested, bool walled, LedgeContact* contact, const Vector& offset) const
{
    constexpr float kAll = 3.4028235e38f;
    if (!walled)
        return FaceInBody(offset, -kAll, kAll, contact);
    // The wall test looked from his lowest sphere to his head at the height tested.
    FigureBody figure;
    FigureOf(mModel, offset, &figure, this);
    if (!figure.count)
        return false;
    const float moved = figure.feet - tested;
    float lowest = 3.4028235e38f;
    for (int32_t k = 0; k < figure.count; ++k)
        lowest = std::min(lowest, figure.middles[k] - figure.columns[k].radius);
    if (moved < 0.0f)
        return FaceInBody(offset, -kAll, lowest - moved, contact);
    return moved > 0.0f && FaceInBody(offset, figure.head - moved, kAll, contact);
}

bool AnimMoveCtrl::WalksAlong(const Vector& way, bool keepsToArea, Vector* end)
{
    TsActor* self = GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!self || !frame || !me.count)
        return false;
    float spacing = 3.4028235e38f;
    for (int32_t k = 0; k < me.count; ++k)
        spacing = std::min(spacing, std::max(0.5f * me.columns[k].radius, 1.0f));
    const Vector at = Frame::GetWorldMatrix(frame)->pos;
    const int32_t steps = std::max(1, int32_t(std::ceil(std::hypot(way.x, way.z) / spacing)));
    // What the tests along the way touch is no step's: the skills read the last step's results.
    const StepResults kept = KeepStepResults();
    // Stretch by stretch, as his own steps would go: the walls and bodies met at the height he
    // walks at, then the snap's ground under him from there (never up a face too steep to stand
    // on, nor down past its reach), then what of his body that moved him out of the band the
    // walls were tested in (his legs after a drop, his head after a rise). A solid of the level
    // he does not stand in holds him from inside too (tested from off where he stands).
    Vector from = {0, 0, 0};
    bool walks = true;
    for (int32_t n = 1; n <= steps && walks; ++n)
    {
        const float share = float(n) / float(steps);
        Vector to = {way.x * share, from.y, way.z * share};
        const Vector step = Sub(to, from);
        float ground = 0.0f;
        walks = !TestWalls(from, step) && !TestActors(from, step) && self->FindGround(&to, &ground);
        to.y = ground - at.y;
        walks = walks && !BodyInFaces(at.y + from.y, true, nullptr, to) && (!keepsToArea || IsWalkable(Sum(at, to)));
        from = to;
    }
    PutBackStepResults(kept);
    *end = from;
    return walks;
}

bool AnimMoveCtrl::WayOut(const Vector& way, bool keepsToArea, Vector* end)
{
    // He stands at its end: no face of the level in any of him there.
    return WalksAlong(way, keepsToArea, end) && !BodyInFaces(0.0f, false, nullptr, *end);
}

bool AnimMoveCtrl::SetOnGround(TsActor* actor, const Vector& step, const Matrix& before, float tested, bool walled,
                               bool placed)
{
    const bool was = mSettling;
    mSettling = true;
    const bool set = SettleOnGround(actor, step, before, tested, walled, placed);
    mSettling = was;
    return set;
}

bool AnimMoveCtrl::SettleOnGround(TsActor* actor, const Vector& step, const Matrix& before, float tested, bool walled,
                                  bool placed)
{
    Frame* frame = mModel->GetEngineFrame();
    if (!actor->SnapToGround(&step))
        return false;
    // His head's top is kept out of what is over him, as his body is of the walls: a step the ground
    // raises him by (a floor rising under a ceiling) or that takes him under a face leaning down on
    // him goes no deeper into it than he stood before it.
    mCeilingMet = false;
    if (!placed)
    {
        FigureBody me;
        FigureOf(mModel, Vector{0, 0, 0}, &me, this);
        if (const float into = FacesInFigure(me, true, 0.0f); into > 0.0f)
        {
            const Matrix landed = frame->modelling;
            Frame::Transform(frame, &before, kCombineReplace);
            FigureOf(mModel, Vector{0, 0, 0}, &me, this);
            const float was = FacesInFigure(me, true, 0.0f);
            if (into > was + 0.01f)
            {
                mCeilingMet = true;
                return false;
            }
            Frame::Transform(frame, &landed, kCombineReplace);
        }
    }
    LedgeContact contact;
    if (!BodyInFaces(tested, walled, &contact))
        return true;
    const Matrix landed = frame->modelling;
    // A face in his legs whose top is ground he reaches stands under his foot: he stays on the top
    // of a ledge he came down from until he has walked clear of its side, and steps up on to a rise
    // where his legs meet it. The top is ground he could step on to from where his step was tested
    // (his own step's rise where his walls were tested, the snap's reach else).
    if (contact.legs && Length(contact.across) > 0.0f)
    {
        Frame::Transform(frame, &before, kCombineReplace);
        const Vector over = Scaled(contact.across, contact.distance + kLedgeFoot);
        const Vector onTop = Sum(step, over);
        const float reach = walled ? contact.stepUp : TsActor::kSnapHalfHeight;
        float top = 0.0f;
        if (actor->FindGround(&onTop, &top) && top >= contact.feet + contact.stepUp && top <= tested + reach &&
            actor->SnapToGround(&onTop))
        {
            const Vector back = {-over.x, 0.0f, -over.z};
            Frame::Translate(frame, &back, 2);
            if (!BodyInFaces(tested, walled, nullptr))
                return true;
        }
    }
    if (placed)
    {
        // A placement lands beside what it would stand in: out of its side by what his reach lacks,
        // a few faces over; where none is clear, where the snap put him.
        constexpr int32_t kTries = 3;
        Frame::Transform(frame, &landed, kCombineReplace);
        LedgeContact met = contact;
        for (int32_t i = 0; i < kTries && Length(met.across) > 0.0f; ++i)
        {
            const float reach = met.legs ? kLegsReach : kChestReach;
            const Vector out = Scaled(met.across, -(reach - met.distance + kLedgeFoot));
            // Only along a way he could walk: never through a wall or into a body beside him.
            Vector walked = {0, 0, 0};
            if (!WalksAlong(out, false, &walked) || !actor->SnapToGround(&out))
                break;
            if (!BodyInFaces(tested, false, &met))
                return true;
        }
        Frame::Transform(frame, &landed, kCombineReplace);
        return true;
    }
    // A step that meets no walls (a guard on his path) goes on where it leaves him no deeper in a
    // face than he stood before it: what he came to stand in by other means never holds him.
    Frame::Transform(frame, &before, kCombineReplace);
    if (!walled)
    {
        LedgeContact was;
        const float depth = BodyInFaces(tested, false, &was) ? was.depth : 0.0f;
        if (contact.depth <= depth + 0.01f)
        {
            Frame::Transform(frame, &landed, kCombineReplace);
            return true;
        }
    }
    // No ground to stand on clear of the face: the step is not taken.
    Frame::Transform(frame, &before, kCombineReplace);
    mRefused = contact;
    mRefusedSet = true;
    return false;
}
