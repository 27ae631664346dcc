// Out of a body: a figure standing in a body (made, moved, turned or swung over him) is put out of it
// by the shortest straight way on his side of it that he could walk and stand at the end of; and
// whether a way he is carried along would stand him in one.
#include "animmove_local.h"
#include "animmovectrl.h"
#include "frame.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsbodies.h"
#include "w3danimobject.h"
#include "w3dcollision.h"

#include <algorithm>
#include <cmath>

using namespace animmove;

namespace
{
/// What putting a walker out of the bodies he stands in gathers: the pieces he stands in.
struct PutOut
{
    static constexpr int32_t kMaxPieces = 8;
    static constexpr float kClearance = 0.1f;
    const FigureBody* me = nullptr;
    Piece pieces[kMaxPieces];
    int32_t pieceCount = 0;

    static void OfAtomic(Atomic* atomic, void* data)
    {
        auto* self = static_cast<PutOut*>(data);
        if (self->pieceCount >= kMaxPieces)
            return;
        Piece& piece = self->pieces[self->pieceCount];
        PieceOf(atomic, &piece);
        if (!piece.whole)
            return;
        for (int32_t k = 0; k < self->me->count; ++k)
            if (StandsIn(piece, self->me->columns[k], 0.0f))
            {
                ++self->pieceCount;
                return;
            }
    }
};

/// How far the column must go along the unit way (dx, dz) to stand clear of the piece, its side
/// the clearance beyond its reach: 0 when it stands clear already, and an endless way when it
/// never does (a degenerate piece).
float ExitAlong(const Piece& piece, const Capsule& c, float dx, float dz)
{
    const auto in = [&](float t)
    {
        const PieceContact at = Against(piece, c.x + dx * t, c.z + dz * t);
        return at.inside || at.distance < c.radius + PutOut::kClearance;
    };
    if (!in(0.0f))
        return 0.0f;
    // The piece grown by his reach is convex: he is in it over one stretch of the way, which ends
    // between the last length found in and the first found out.
    float low = 0.0f, high = 64.0f;
    while (in(high))
    {
        low = high;
        high *= 2.0f;
        if (high > 1e5f)
            return 3.4028235e38f;
    }
    for (int32_t i = 0; i < 24 && high - low > 0.01f; ++i)
    {
        const float middle = 0.5f * (low + high);
        (in(middle) ? low : high) = middle;
    }
    return high;
}

/// His middle within this of a piece's middle stands on neither side of it: every side he leaves
/// it by is his own (a rounding error's sign would else close about half the ways out of a body
/// made with its middle on his).
constexpr float kMiddleSlack = 0.1f;

/// Whether putting the column out of the piece by the way would carry it through the piece: his
/// middle's way leaves it by a side that looks away from him (seen from its middle), so he would
/// come out on its far side (through a door's leaf swung onto him, say) rather than on his own or
/// round its end; or, his middle outside it, the way crosses it.
bool Through(const Piece& piece, const Capsule& c, const Vector& way)
{
    const float length = std::hypot(way.x, way.z);
    if (length <= 0.0f || piece.count == 0)
        return false;
    const float dx = way.x / length, dz = way.z / length;
    // The stretch of his middle's way inside the piece (every side's inner half-plane).
    float enter = -3.4028235e38f, leave = 3.4028235e38f;
    int32_t by = -1;
    float middleX = 0.0f, middleZ = 0.0f;
    for (int32_t s = 0; s < piece.count; ++s)
    {
        const Piece::Side& side = piece.sides[s];
        middleX += 0.5f * (side.ax + side.bx) / float(piece.count);
        middleZ += 0.5f * (side.az + side.bz) / float(piece.count);
        const float before = (c.x - side.ax) * side.nx + (c.z - side.az) * side.nz;
        const float along = dx * side.nx + dz * side.nz;
        if (std::fabs(along) < 1e-6f)
        {
            if (before > 0.0f)
                return false;
            continue;
        }
        const float t = -before / along;
        if (along < 0.0f)
            enter = std::max(enter, t);
        else if (t < leave)
        {
            leave = t;
            by = s;
        }
    }
    if (enter > leave || leave < 0.0f || enter > length)
        return false;
    if (enter > 0.0f)
        return true;
    if (by < 0)
        return false;
    const Piece::Side& side = piece.sides[by];
    return (c.x - middleX) * side.nx + (c.z - middleZ) * side.nz < -kMiddleSlack;
}

/// Ways a walker is put out along: every this many degrees round him, and across each side of
/// the pieces he stands in.
constexpr int32_t kWayTurns = 24;
// Each twice: out of the bodies alone, and out of the figures he stands in as well.
constexpr int32_t kMaxWays = 2 * (kWayTurns + PutOut::kMaxPieces * Piece::kMaxSides * 2);

/// The movement volumes of another actor that is solid to walkers and whose bounds come near the
/// figure's columns; null for any other actor.
const W3dCollisionNode* NearBody(const FigureBody& me, const TsActor* self, TsActor* other)
{
    if (!other || other == self || !TsIsSolid(other, TsBodySet::kMove))
        return nullptr;
    const W3dCollisionNode* root = other->GetNode()->GetMoveCollisionSet().GetRoot();
    if (!root)
        return nullptr;
    const Capsule bounds = SphereCapsule(*root->GetWorldSphere());
    for (int32_t k = 0; k < me.count; ++k)
        if (Meet(me.columns[k], bounds))
            return root;
    return nullptr;
}
} // namespace

namespace animmove
{
bool FigureInBodies(const FigureBody& me, const TsActor* self)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world)
        return false;
    for (const HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
    {
        const W3dCollisionNode* root = NearBody(me, self, static_cast<TsActor*>(node->value));
        if (!root)
            continue;
        PutOut in;
        in.me = &me;
        for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v && !in.pieceCount;
             v = W3dCollisionNode::NextInSubtree(root, v))
            if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                v->ForAllAtomics(PutOut::OfAtomic, &in);
        if (in.pieceCount)
            return true;
    }
    return false;
}
} // namespace animmove

void AnimMoveCtrl::PutOutOfBodies()
{
    PutOutOf(nullptr, nullptr);
}

int32_t AnimMoveCtrl::PutOutOf(const TsActor* only, const Vector* moving)
{
    TsActor* self = GetActor();
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!self || !world || !mModel)
        return 0;
    // Every figure, whatever his state: at rest, walking, crouched, aiming, rolling, dying or put
    // there by a script. A figure a script made not collideable (a dead guard) meets nothing.
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!me.count || !TsIsSolid(self, TsBodySet::kMove))
        return 0;
    // The pieces of the bodies he stands in.
    int32_t leaving = 0;
    PutOut out;
    out.me = &me;
    for (const HbPtrListNode* node = world->GetActors().GetHead(); node && out.pieceCount < PutOut::kMaxPieces;
         node = node->next)
    {
        auto* other = static_cast<TsActor*>(node->value);
        const W3dCollisionNode* root = only && other != only ? nullptr : NearBody(me, self, other);
        if (!root)
            continue;
        const int32_t before = out.pieceCount;
        for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v; v = W3dCollisionNode::NextInSubtree(root, v))
            if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                v->ForAllAtomics(PutOut::OfAtomic, &out);
        if (out.pieceCount > before && leaving < kMaxLeaving)
            mLeaving[leaving++] = other;
    }
    const int32_t pieceCount = out.pieceCount;
    const Piece* pieces = out.pieces;
    if (!pieceCount)
        return 0;
    // A figure he already stands in (a guard a script put him against) would hold every way out
    // that passes him: put out of a body made over him, he leaves such a figure too.
    const int32_t piecesLeaving = leaving;
    constexpr int32_t kMaxStoodIn = 32;
    Capsule stoodIn[kMaxStoodIn];
    int32_t stoodInCount = 0;
    if (!moving)
        for (const HbPtrListNode* node = world->GetActors().GetHead(); node && leaving < kMaxLeaving;
             node = node->next)
        {
            auto* other = static_cast<TsActor*>(node->value);
            if (!other || other == self || (only && other == only) || !TsIsSolid(other, TsBodySet::kMove) ||
                std::find(mLeaving, mLeaving + leaving, other) != mLeaving + leaving)
                continue;
            OtherBody body;
            if (other == world->GetHero())
                HeroBodyOf(other, other->GetNode(), &body);
            else
                FigureOf(other->GetNode(), Vector{0, 0, 0}, &body.figure, other->GetMoveController());
            bool in = false;
            for (int32_t i = 0; i < body.figure.count; ++i)
                for (int32_t k = 0; k < me.count; ++k)
                    in = in || Meet(me.columns[k], body.figure.columns[i]);
            if (!in || stoodInCount + body.figure.count > kMaxStoodIn)
                continue;
            for (int32_t i = 0; i < body.figure.count; ++i)
                stoodIn[stoodInCount++] = body.figure.columns[i];
            mLeaving[leaving++] = other;
        }
    const auto inFigure = [&](const Vector& way, float slack)
    {
        for (int32_t i = 0; i < stoodInCount; ++i)
            for (int32_t k = 0; k < me.count; ++k)
            {
                Capsule moved = me.columns[k];
                moved.x += way.x, moved.z += way.z;
                if (Apart(moved, stoodIn[i]) < moved.radius + stoodIn[i].radius + slack)
                    return true;
            }
        return false;
    };
    const Vector at = Frame::GetWorldMatrix(mModel->GetEngineFrame())->pos;
    // He is put out on to ground: off it (climbing a ladder, in the air) he stays.
    float ground = 0.0f;
    if (!self->FindGround(nullptr, &ground) || std::fabs(ground - at.y) > kOnGround)
        return -1;

    // The ways out, the shortest first. A body moving onto him pushes him across its side ahead of
    // it, out past that side's line; one made, put or turned over him lets him out straight along
    // any way round him or across any side, as far as takes every column out of every piece he
    // stands in (out of both bodies of a corner he stands in, say).
    Vector ways[kMaxWays];
    int32_t wayCount = 0;
    const auto add = [&](float dx, float dz, float length)
    {
        if (length > 0.0f && length < 1e5f && wayCount < kMaxWays)
            ways[wayCount++] = {dx * length, 0.0f, dz * length};
    };
    const auto offer = [&](float dx, float dz)
    {
        float length = 0.0f;
        for (int32_t p = 0; p < pieceCount; ++p)
            for (int32_t k = 0; k < me.count; ++k)
                if (StandsIn(pieces[p], me.columns[k], 0.0f))
                    length = std::max(length, ExitAlong(pieces[p], me.columns[k], dx, dz));
        add(dx, dz, length);
        // And as far as takes him out of the figures he stands in as well (their columns upright:
        // a circle's way out along the line).
        const float piecesOnly = length;
        for (int32_t i = 0; i < stoodInCount; ++i)
            for (int32_t k = 0; k < me.count; ++k)
            {
                const Capsule& c = me.columns[k];
                if (!Meet(c, stoodIn[i]))
                    continue;
                const float ox = c.x - stoodIn[i].x, oz = c.z - stoodIn[i].z;
                const float reach = c.radius + stoodIn[i].radius + PutOut::kClearance;
                const float along = ox * dx + oz * dz;
                const float across = ox * ox + oz * oz - along * along;
                length = std::max(length, -along + std::sqrt(std::max(0.0f, reach * reach - across)));
            }
        if (length > piecesOnly)
            add(dx, dz, length);
    };
    if (moving)
        for (int32_t p = 0; p < pieceCount; ++p)
            for (int32_t k = 0; k < me.count; ++k)
            {
                const Capsule& c = me.columns[k];
                if (!StandsIn(pieces[p], c, 0.0f))
                    continue;
                const PieceContact near = Against(pieces[p], c.x, c.z);
                if (!near.inside && near.distance > 0.0f)
                    add((c.x - near.nearX) / near.distance, (c.z - near.nearZ) / near.distance,
                        c.radius - near.distance + PutOut::kClearance);
                for (int32_t s = 0; s < pieces[p].count; ++s)
                {
                    const Piece::Side& side = pieces[p].sides[s];
                    const float before = (c.x - side.ax) * side.nx + (c.z - side.az) * side.nz;
                    add(side.nx, side.nz, c.radius - before + PutOut::kClearance);
                }
            }
    else
    {
        for (int32_t i = 0; i < kWayTurns; ++i)
        {
            const float a = 2.0f * 3.14159265f * float(i) / float(kWayTurns);
            offer(std::sin(a), std::cos(a));
        }
        for (int32_t p = 0; p < pieceCount; ++p)
            for (int32_t s = 0; s < pieces[p].count; ++s)
                offer(pieces[p].sides[s].nx, pieces[p].sides[s].nz);
    }
    std::sort(ways, ways + wayCount, [](const Vector& a, const Vector& b) { return Length(a) < Length(b); });

    // What the tests along a way touch is no step's: the skills read the last step's results.
    const StepResults kept = KeepStepResults();
    // A walker the level's graph keeps (every one but the player's hero) stays on it.
    const bool keepsToArea = self != world->GetHero() && IsWalkable(at);
    int32_t result = -1;
    // The bodies he stands in hold him nowhere along his way out: each way leaves every one of
    // them on his side of it, whichever of their sides he starts in.
    for (int32_t i = 0; i < wayCount && result < 0; ++i)
    {
        const Vector& way = ways[i];
        const float length = std::hypot(way.x, way.z);
        // A body moving onto him pushes him ahead of it, never back through it nor round its end,
        // and no further in a frame than it came (its end, farther out than its middle, twice as
        // far at most): else he has no room.
        if (moving)
        {
            const float pushed = std::hypot(moving->x, moving->z);
            if (way.x * moving->x + way.z * moving->z < 0.5f * pushed * length ||
                length > 2.0f * pushed + 2.0f * PutOut::kClearance)
                continue;
        }
        // Out of every body he stood in on his own side of it, along a way that meets no wall and
        // no other body, on to ground he can stand on (and the graph's area when it keeps him).
        bool clear = true;
        for (int32_t p = 0; p < pieceCount && clear; ++p)
            for (int32_t k = 0; k < me.count && clear; ++k)
            {
                Capsule moved = me.columns[k];
                clear = !(StandsIn(pieces[p], moved, 0.0f) && Through(pieces[p], moved, way));
                moved.x += way.x, moved.z += way.z;
                clear = clear && !StandsIn(pieces[p], moved, 0.5f * PutOut::kClearance);
            }
        if (!clear || (keepsToArea && !IsWalkable(Vector{at.x + way.x, at.y, at.z + way.z})))
            continue;
        // A way he could walk and stand at the end of, as his own steps go (never through a
        // solid he enters by a slope no wall test meets, nor over a drop). A figure he stands in
        // stops it like any body; a way that ends out of every one of them may pass them.
        Vector put = {0, 0, 0};
        const auto passes = [&](int32_t leavingCount)
        {
            mLeavingCount = leavingCount;
            return WayOut(way, keepsToArea, &put);
        };
        if (!passes(piecesLeaving) && !(stoodInCount && !inFigure(way, -0.5f * PutOut::kClearance) && passes(leaving)))
            continue;
        Frame::Translate(mModel->GetEngineFrame(), &put, 2);
        result = 1;
    }
    mLeavingCount = 0;
    PutBackStepResults(kept);
    return result;
}

bool AnimMoveCtrl::BodyOnWay(const Vector& way) const
{
    TsActor* self = const_cast<AnimMoveCtrl*>(this)->GetActor();
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!self || !world || !mModel || !TsIsSolid(self, TsBodySet::kMove))
        return false;
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!me.count)
        return false;
    float spacing = 3.4028235e38f;
    for (int32_t k = 0; k < me.count; ++k)
        spacing = std::min(spacing, std::max(0.5f * me.columns[k].radius, 1.0f));
    const int32_t steps = std::max(1, int32_t(std::ceil(Length(way) / spacing)));
    for (int32_t n = 1; n <= steps; ++n)
    {
        FigureOf(mModel, Scaled(way, float(n) / float(steps)), &me, this);
        if (FigureInBodies(me, self))
            return true;
    }
    return false;
}
