// The fall: a dead or downed figure's drawn body (his head and every bone his pose draws) lies on what
// is under each part of him. It is drawn tilted along the ground under it (a slope, a ramp, a
// stair's noses), kept out of the level's faces and the bodies walkers meet, and never out over a
// drop: he slides, turns or both to where he lies so, no part of him faster than a run. With nowhere
// within his reach to lie, he slides off the edge he lies over and falls to the ground below it.
#include "animmove_local.h"
#include "animmovectrl.h"
#include "collision.h"
#include "frame.h"
#include "hbclock.h"
#include "rdanimmotor.h"
#include "rdskeleton.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsbodies.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "world.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace animmove;

namespace
{
/// What a lying figure's limbs keep clear round their bones, and his head round its own.
constexpr float kLimbRadius = 6.0f;
/// How far past touching a face or a body a dead figure slides, so rounding does not touch again.
constexpr float kFallClearance = 0.5f;
/// Ground under a part of him lower than the ground he lies on there by more than this is a drop he
/// would lie over; higher by more, a rise he would lie in. The ground he lies on is the plane that
/// fits what is under the rest of him: a slope or a stair's steps are no drop.
constexpr float kFallDrop = 40.0f;
/// How high a lying man's head is drawn over the ground under it (the back of his head lies on it),
/// and how far round its point his head as drawn reaches (less than the ball kept out of walls).
constexpr float kLyingHead = 11.0f, kDrawnHead = 6.0f;
/// How far round its bone a lying limb as drawn reaches (less than the ball kept out of walls).
constexpr float kDrawnLimb = 4.0f;
/// How far his head has come down (of the way from standing to lying) once his fall has begun.
constexpr float kStartedDown = 0.02f;
/// How finely the way back from a drop or out of a body is tried.
constexpr float kFallSpacing = 4.0f;
/// A step's nose under a lying part's near side rises over the ground under its middle by more
/// than this past what the plane he lies along rises there; no edge at all.
constexpr float kNoseRise = 2.0f, kNoEdge = 1e9f;
/// How finely a slide is tested against the walls and the ground on its way.
constexpr float kFallSlideSpacing = 10.0f;
/// The most drawn points of a figure judged.
constexpr int32_t kMostFallPoints = 40;
/// The farthest out from his axis a lying figure's drawn parts reach.
constexpr float kFallMostReach = 250.0f;
/// A dead man moves no faster than a run (units a second): his place, and the part of him farthest
/// from his axis as he turns or is tilted.
constexpr float kFallPace = 300.0f;
/// The steepest ground he lies along, as its rise over its run: the steepest the ground snap stands
/// a walker on (75 degrees).
constexpr float kSteepestLie = 3.7320508f;
/// The parts of his pose lower than this over his feet lie down (on what is under them); those
/// nearer his axis than kTiltReach tell too little of how the ground under him slopes.
constexpr float kLyingPart = 40.0f;
constexpr float kTiltReach = 30.0f;
/// How much the plane under him holds to the level where few parts tell its slope (square units).
constexpr float kTiltHold = 100.0f;
/// How high over the ground under it a lying head is drawn at most over a stair (over a nose, a
/// step's rise over the tread below); past that the plane he lies along is tilted on toward his
/// head by steps of kHeadTiltStep (rise over run), never more than kHeadMostTilt in all.
constexpr float kHeadOverStep = 40.0f, kHeadTiltStep = 0.05f, kHeadMostTilt = 1.0f;
/// The farthest down a toppling man is foreseen to come by the next frame: still toppling.
constexpr float kFallDownForeseen = 0.999f;
/// How fast he falls with nothing under his feet (units a second, a second).
constexpr float kFallGravity = 980.0f;
/// The turns (radians) he tries to lie clear at, in order: as he fell, then ever farther round.
constexpr float kFallTurns[] = {0.0f,        0.25f * kPi, -0.25f * kPi, 0.5f * kPi,
                                -0.5f * kPi, 0.75f * kPi, -0.75f * kPi, kPi};
/// The farthest a slide takes him to lie clear, and how many times a slide's own need is followed.
constexpr float kFallMostSlide = 200.0f;
constexpr int32_t kFallSlideTries = 3;
/// How square across a part's line a face beside it must stand (of the part's reach) for a turn
/// to swing the part off it.
constexpr float kBesideSwing = 0.3f;
/// How many times a still man's slide off a face beside a part follows what it asks: an arm at a
/// post's corner, the steps under him asking him back toward it, is clear only after a few.
constexpr int32_t kFallBesideTries = 6;
/// How far down from where he lies ground is looked for to land on, gone off an edge.
constexpr float kFallDeepest = 2000.0f;
/// How many passes keep a slide to every way out its tries asked.
constexpr int32_t kFallKeptPasses = 16;
/// How much deeper into a wall than where he starts a slide or a turn may take a part of him on
/// its way: a graze of his limbs' drawn size, never through.
constexpr float kFallWayDeeper = 3.0f;
/// How far a face beside a part's line may come into its ball and clearance on a way off an edge,
/// where it came less far as he lay: the clearance and a graze as deep.
constexpr float kFallGrazeBeside = 2.0f * kFallClearance;

/// The faces a vertical line meets, by height. A line meets only the faces it runs against: one
/// down meets the tops, one up the undersides.
struct FaceHits
{
    static constexpr int32_t kMost = 24;
    float from = 0.0f, to = 0.0f;
    bool tops = true;
    float heights[kMost] = {};
    /// How much each face looks up (its normal's height).
    float ups[kMost] = {};
    int32_t count = 0;
};

CollisionTriangle* OnFaceHit(IntersectionPrimitive*, WorldSector*, CollisionTriangle* triangle, float distance,
                             void* data)
{
    auto* hits = static_cast<FaceHits*>(data);
    const Vector n = Normalised(triangle->normal);
    if ((hits->tops ? n.y >= kGroundFace : n.y <= -kGroundFace) && hits->count < FaceHits::kMost)
    {
        hits->ups[hits->count] = std::fabs(n.y);
        hits->heights[hits->count++] = hits->from + (hits->to - hits->from) * distance;
    }
    return triangle;
}

/// The up of the plane rising slopeX along x and slopeZ along z.
Vector PlaneUp(float slopeX, float slopeZ)
{
    return Normalised(Vector{-slopeX, 1.0f, -slopeZ});
}

/// v turned by the tilt that takes the world's up to the unit up, about the level axis square to
/// both.
Vector Tilted(const Vector& up, const Vector& v)
{
    const float s = std::hypot(up.x, up.z), c = up.y;
    if (!(s > 1e-6f))
        return v;
    const Vector k = {up.z / s, 0.0f, -up.x / s};
    const float kv = k.x * v.x + k.z * v.z;
    const Vector cross = {-k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y};
    return {v.x * c + cross.x * s + k.x * kv * (1.0f - c), v.y * c + cross.y * s,
            v.z * c + cross.z * s + k.z * kv * (1.0f - c)};
}

/// A slide taken on until it keeps to every way out asked of it (ways, each as far along as fars
/// asks): wedged between a post and an edge, each asks him off the other.
Vector KeptTo(const Vector* ways, const float* fars, int32_t asked, Vector next)
{
    for (int32_t pass = 0; pass < kFallKeptPasses; ++pass)
    {
        bool kept = true;
        for (int32_t i = 0; i < asked; ++i)
        {
            const float shortBy = fars[i] - Dot(ways[i], next);
            if (shortBy > 0.01f)
                next = Sum(next, Scaled(ways[i], shortBy)), kept = false;
        }
        if (kept)
            break;
    }
    return next;
}

} // namespace

struct AnimMoveCtrl::FallBodies
{
    HeadPieces pieces;
};

bool AnimMoveCtrl::LyingGround(float x, float z, float at, float up, float down, float* ground, float* square) const
{
    if (!mStaticWorld)
        return false;
    IntersectionPrimitive line;
    line.type = kIntersectLine;
    FaceHits tops;
    tops.from = at + up, tops.to = at - down;
    line.data.line = {{x, tops.from, z}, {x, tops.to, z}};
    World::ForAllTriangleIntersections(mStaticWorld, &line, OnFaceHit, &tops);
    if (!tops.count)
        return false;
    FaceHits undersides;
    undersides.tops = false;
    undersides.from = at - down, undersides.to = at + up;
    line.data.line = {{x, undersides.from, z}, {x, undersides.to, z}};
    World::ForAllTriangleIntersections(mStaticWorld, &line, OnFaceHit, &undersides);
    // A top with an underside between it and the part is another solid's: a slab over him, or the
    // floor of what he lies over from below.
    bool found = false;
    for (int32_t i = 0; i < tops.count; ++i)
    {
        const float h = tops.heights[i];
        const float low = std::min(h, at) + 0.01f, high = std::max(h, at) - 0.01f;
        bool covered = false;
        for (int32_t j = 0; j < undersides.count && !covered; ++j)
            covered = undersides.heights[j] > low && undersides.heights[j] < high;
        if (!covered && (!found || h > *ground))
        {
            *ground = h;
            if (square)
                *square = tops.ups[i];
            found = true;
        }
    }
    return found;
}

AnimMoveCtrl::FallLie AnimMoveCtrl::FallLies(const FallPoint* points, int32_t count, const Vector& at, float turn,
                                             const Vector& shift, const FallBodies& bodies) const
{
    FallLie lie;
    const float c = std::cos(turn), s = std::sin(turn);
    const Vector base = Sum(at, shift);
    struct Part
    {
        float dx, dz, h, r, reach;
        Vector out;
        /// The ground under the part's middle, over his feet's; how far out its way stays on
        /// ground as continuous as he lies on (past its far side: all of it), and whether what
        /// ends it is a drop (else a rise).
        float ground;
        float on;
        bool drop;
        /// The ground at the last step of its way before a drop or a rise ends it.
        float edge;
    };
    static_assert(kMostFallPoints <= kFallPointsKept);
    Part parts[kMostFallPoints];
    const float span = kFallSlideSpacing * kSteepestLie + kFallDrop;
    for (int32_t k = 0; k < count; ++k)
    {
        // The part where this frame draws it, his figure turned about his axis by turn.
        Part& q = parts[k];
        const float dx = points[k].at.x - at.x, dz = points[k].at.z - at.z;
        q.dx = dx * c - dz * s, q.dz = dx * s + dz * c;
        q.h = points[k].at.y - at.y;
        q.r = points[k].radius;
        q.reach = std::hypot(q.dx, q.dz);
        q.out = q.reach > 0.0f ? Vector{q.dx / q.reach, 0.0f, q.dz / q.reach} : Vector{0, 0, 0};
        q.ground = 0.0f;
        q.drop = false;
        q.edge = 0.0f;
        // Out along the ground from under his feet to under the part's far side, a step at a
        // time: a slope, a stair's steps or a kerb go on; a fall or a rise of more than a drop
        // between two steps ends it (a roof's edge, a ramp's open side, a wall's foot).
        const float far = q.reach + q.r;
        float ground = base.y, last = 0.0f;
        q.on = far + 1.0f;
        for (float along = std::min(kFallSlideSpacing, q.reach); along > 0.0f;)
        {
            float next = 0.0f;
            const bool found = LyingGround(base.x + q.out.x * along, base.z + q.out.z * along, ground, span, span,
                                           &next);
            if (!found || std::fabs(next - ground) > kFallDrop)
            {
                q.drop = !found || next < ground;
                // Past the part's middle, where between the last step on the ground and this one
                // the edge stands, to half a clearance: a step's spacing would ask a part whose far
                // side only grazes it to come back by its whole size.
                for (float off = along; last >= q.reach && off - last > kFallClearance;)
                {
                    const float mid = 0.5f * (last + off);
                    float there = 0.0f;
                    if (LyingGround(base.x + q.out.x * mid, base.z + q.out.z * mid, ground, span, span, &there) &&
                        std::fabs(there - ground) <= kFallDrop)
                        last = mid, ground = there;
                    else
                        off = mid;
                }
                q.on = last;
                q.edge = ground - base.y;
                break;
            }
            ground = next;
            last = along;
            if (along == q.reach)
                q.ground = ground - base.y;
            if (along >= far)
                break;
            // Each step of the way, and the part's middle and far side on the way.
            const float step = along + kFallSlideSpacing;
            along = along < q.reach ? std::min(step, q.reach) : std::min(step, far);
        }
    }
    // The plane that best fits what is under his feet and under his parts out from his axis, on
    // the ground that goes on from under him (its height over his feet free: on a stair's steps or
    // a spiral stair's it stands between them), by least squares: rise c + sx x + sz z. Standing,
    // his parts are all about his axis and tell nothing: he stands upright; as he falls, his parts
    // reach out over the ground he falls on and he falls along it.
    double m[3][4] = {{1.0, 0.0, 0.0, 0.0}, {0.0, kTiltHold, 0.0, 0.0}, {0.0, 0.0, kTiltHold, 0.0}};
    for (int32_t k = 0; k < count; ++k)
    {
        const Part& q = parts[k];
        if (q.reach > kTiltReach && q.on >= q.reach)
        {
            const double row[3] = {1.0, q.dx, q.dz};
            for (int i = 0; i < 3; ++i)
            {
                for (int j = 0; j < 3; ++j)
                    m[i][j] += row[i] * row[j];
                m[i][3] += row[i] * q.ground;
            }
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int r = i + 1; r < 3; ++r)
        {
            const double f = m[r][i] / m[i][i];
            for (int j = i; j < 4; ++j)
                m[r][j] -= f * m[i][j];
        }
    double solved[3];
    for (int i = 2; i >= 0; --i)
    {
        double v = m[i][3];
        for (int j = i + 1; j < 3; ++j)
            v -= m[i][j] * solved[j];
        solved[i] = v / m[i][i];
    }
    float sx = float(solved[1]), sz = float(solved[2]);
    const float slope = std::hypot(sx, sz);
    if (slope > kSteepestLie)
        sx *= kSteepestLie / slope, sz *= kSteepestLie / slope;
    lie.slopeX = sx, lie.slopeZ = sz;
    // Raised off that plane to lie on the highest of what is under his lying parts (a stair's
    // noses).
    const auto lifted = [&](float sx, float sz)
    {
        float lift = 0.0f;
        for (int32_t k = 0; k < count; ++k)
        {
            const Part& q = parts[k];
            if (q.h >= kLyingPart)
                continue;
            // A part whose way out meets a drop or a rise may still lie on a step within a drop of
            // the plane (an arm over a stair's step beyond its open side's turn): it too is lifted
            // over.
            float ground = q.ground;
            if (q.on < q.reach)
            {
                const float plane = sx * q.dx + sz * q.dz;
                const float span = q.reach * kSteepestLie + kFallDrop;
                if (!LyingGround(base.x + q.dx, base.z + q.dz, base.y + plane, span, kFallDrop, &ground) ||
                    std::fabs(ground - base.y - plane) > kFallDrop)
                    continue;
                ground -= base.y;
            }
            lift = std::min(kFallDrop, std::max(lift, ground - sx * q.dx - sz * q.dz));
        }
        return lift;
    };
    float lift = lifted(sx, sz);
    // His head as that tilt and lift draw it, over the ground under it there: a pose that holds it
    // up (a crouched man's death) turned along a stair's slope and lifted to its highest nose
    // leaves it far over a step below, and so does a steep stair's tilt that draws a lying head in
    // toward his axis, over a lower tread than the one under it as laid. The plane is tilted on
    // down toward his head, the rest of him lifted as far as it asks, until his head is drawn no
    // higher over what is under it than a lying head over a stair (else as low as it comes, never
    // lower than a lying head), once he is laid (falling, his head comes down as his dying state
    // lays it).
    if (mFallLaid && count > 0 && mModel->GetShootFrame(1) && parts[0].h < kLyingPart && parts[0].reach > kTiltReach &&
        parts[0].on >= parts[0].reach)
    {
        const Part& head = parts[0];
        const auto over = [&](float sx, float sz, float lift)
        {
            const Vector t = Tilted(PlaneUp(sx, sz), Vector{head.dx, head.h, head.dz});
            const float y = base.y + t.y + lift, span = head.reach * kSteepestLie + kFallDrop;
            // Square to the top under it, as a player sees a head over a slope.
            float ground = 0.0f, square = 1.0f;
            return LyingGround(base.x + t.x, base.z + t.z, y, kLyingHead, span, &ground, &square)
                       ? (y - ground) * square
                       : 0.0f;
        };
        float least = over(sx, sz, lift);
        float bestX = sx, bestZ = sz;
        for (float tilt = kHeadTiltStep; least > kHeadOverStep && tilt <= kHeadMostTilt; tilt += kHeadTiltStep)
        {
            const float tx = sx - head.out.x * tilt, tz = sz - head.out.z * tilt;
            if (std::hypot(tx, tz) > kSteepestLie)
                break;
            const float high = over(tx, tz, lifted(tx, tz));
            // Never lower than a lying head over it.
            if (high < kLyingHead)
                break;
            if (high < least)
                least = high, bestX = tx, bestZ = tz;
        }
        sx = bestX, sz = bestZ;
        lift = lifted(sx, sz);
        lie.slopeX = sx, lie.slopeZ = sz;
        // No tilt brings it down (his head held up, lying head down a steep stair): lying so asks
        // him round, as far as it stands too high.
        if (least > kHeadOverStep + kFallSpacing)
            lie.most = least - kHeadOverStep;
    }
    // A lying part past an edge hangs no lower than the edge's top it passes over (its ball
    // never cut by the edge of a step or a roof as the tilt lays it down).
    const Vector up = PlaneUp(sx, sz);
    for (int32_t k = 0; k < count; ++k)
    {
        const Part& q = parts[k];
        if (q.h >= kLyingPart)
            continue;
        float edge = q.drop && q.on < q.reach + q.r ? q.edge : -kNoEdge;
        if (q.on > q.reach && q.reach > q.r)
            for (const float near : {q.reach - q.r, q.reach - 0.5f * q.r})
            {
                float nose = 0.0f;
                if (LyingGround(base.x + q.out.x * near, base.z + q.out.z * near, base.y + q.ground + kFallDrop,
                                kFallDrop, kFallDrop, &nose) &&
                    nose - base.y > q.ground - (sx * q.out.x + sz * q.out.z) * (q.reach - near) + kNoseRise)
                    edge = std::max(edge, nose - base.y);
            }
        if (edge > -kNoEdge)
            lift = std::min(kFallDrop,
                            std::max(lift, edge + std::min(q.r, kLyingHead) - Tilted(up, Vector{q.dx, q.h, q.dz}).y));
    }
    // Once his head lies down, his body over the noses under it too.
    lie.lift = count > 0 && parts[0].h < kLyingPart
                   ? std::min(kFallDrop, std::max(lift, FallBodyClears(points, count, at, turn, shift, up, lift)))
                   : lift;
    // Ground under a place within a drop of the plane he lies on there (the plane's rise over his
    // feet given).
    const auto onPlane = [&](float x, float z, float plane, float span)
    {
        float under = 0.0f;
        return LyingGround(x, z, base.y + plane, span, span, &under) && plane - (under - base.y) <= kFallDrop;
    };
    for (int32_t k = 0; k < count; ++k)
    {
        const Part& q = parts[k];
        if (q.reach < 0.01f)
            continue;
        const Vector out = q.out;
        // Where the tilt draws it.
        const Vector t = Tilted(up, Vector{q.dx, q.h, q.dz});
        const Vector p = {base.x + t.x, base.y + t.y + lift, base.z + t.z};
        const float r = q.r;
        // Out from his axis at the part's height to the part's far side: the level's faces
        // between, from the side he lies on (an axis inside a solid finds no way out by a slide).
        const Vector from = {base.x, base.y + q.h + lift, base.z};
        const Vector to = Sum(p, Scaled(out, r));
        W3dCollisionResult hit;
        if (!InsideLevelSolid(from) &&
            CollisionTestLineEx(nullptr, mStaticWorld, &from, &to, mModel, nullptr, &hit, nullptr) && hit.hit)
        {
            Vector n = {hit.normal.x, 0.0f, hit.normal.z};
            const float flat = Length(n);
            // A face he could lie on (a slope's, however steep the ground snap stands a walker on)
            // is the ground under him, no wall.
            const float up = hit.normal.y / std::max(Length(hit.normal), 1e-6f);
            if (flat > kUprightFace && up < kGroundFace)
            {
                n = Scaled(n, (Dot(n, out) > 0.0f ? -1.0f : 1.0f) / flat);
                const Vector met = Sum(from, Scaled(Sub(to, from), hit.distance));
                // A face whose top he lies on (a stair's riser, a kerb) is a step of the ground
                // under him, no wall: his body follows the ground over it.
                const float along = std::hypot(met.x - base.x, met.z - base.z);
                // Still swung down by his dying state, a part comes on as far again by the next
                // frame: kept that much farther off.
                float m = r + kFallClearance + mFallAhead - Dot(Sub(p, met), n);
                // Only where its top is under the part as drawn: a face that still stands there (a
                // spiral stair's post the steps go on round) is a wall.
                const Vector past = {met.x - n.x, p.y, met.z - n.z};
                const bool step = q.h < kLyingPart && q.on > along && !InsideLevelSolid(past);
                // A part whose line meets a post's side by its corner (its middle beside the post)
                // is asked out across the post's width; aside of the line, off the face beside it,
                // is shorter, where that way leads into no solid.
                const bool beside = !step && m > 0.0f && !InsideLevelSolid(p);
                for (const float side : {1.0f, -1.0f})
                    if (const Vector aside = {-out.z * side, 0.0f, out.x * side}; beside)
                        if (const float b = HeadBallBacking(p, aside, m, true);
                            b > 0.0f && b + kFallClearance + mFallAhead < m &&
                            !InsideLevelSolid(Sum(p, Scaled(aside, 0.5f * b))) &&
                            !InsideLevelSolid(Sum(p, Scaled(aside, b))))
                            m = b + kFallClearance + mFallAhead, n = aside;
                if (!step && m > lie.most)
                    lie.most = m, lie.need = Scaled(n, m);
                if (!step)
                    lie.wall = std::max(lie.wall, m);
            }
        }
        // Toppling, his head's ball passes a post's corner or side beside the line out from his
        // axis, which no line measures: kept back from it as far as it comes on by the next frame,
        // as from a wall.
        if (mFallDown < 1.0f && k == 0 && mModel->GetShootFrame(1))
        {
            // As the fall's tilt draws it this frame, as far as he has come down.
            const float full = std::acos(std::clamp(up.y, -1.0f, 1.0f)) * mFallDown;
            const Vector across = Normalised(Vector{up.x, 0.0f, up.z});
            const Vector upNow = Length(across) > 0.0f
                                     ? Vector{across.x * std::sin(full), std::cos(full), across.z * std::sin(full)}
                                     : Vector{0, 1, 0};
            const Vector n = Tilted(upNow, Vector{q.dx, q.h, q.dz});
            const Vector ball = {base.x + n.x, base.y + n.y + lift, base.z + n.z};
            // Back along its line, or aside of it where that is shorter (a post his head swings
            // aside into is left sooner aside than by drawing him back past it).
            const auto backing = [&](const Vector& centre, const Vector& line, float most, Vector* way)
            {
                *way = Scaled(line, -1.0f);
                float least = HeadBallBacking(centre, *way, most, true);
                for (const float side : {1.0f, -1.0f})
                    if (const Vector aside = {-line.z * side, 0.0f, line.x * side}; least > 0.0f)
                        if (const float b = HeadBallBacking(centre, aside, most, true); b > 0.0f && b < least)
                            least = b, *way = aside;
                return least;
            };
            Vector way = Scaled(out, -1.0f);
            const float back = InsideLevelSolid(ball)
                                   ? 0.0f
                                   : backing(Sum(ball, Scaled(out, mFallAhead)), out, q.reach + mFallAhead, &way);
            if (back > 0.0f)
            {
                const float m = back + kFallClearance;
                if (m > lie.most)
                    lie.most = m, lie.need = Scaled(way, m);
                lie.wall = std::max(lie.wall, m);
            }
            // And where it will be by the next frame, swung on the way it swings, as far down as he
            // will have come: a swing aside into a post that no swing out along its line foresees.
            if (mFallHeadForeseen)
            {
                const float ox = mFallHeadOn.x - at.x, oz = mFallHeadOn.z - at.z;
                const float fx = ox * c - oz * s, fz = ox * s + oz * c, reach = std::hypot(fx, fz);
                const float on = std::acos(std::clamp(up.y, -1.0f, 1.0f)) * mFallDownOn;
                const Vector upOn = Length(across) > 0.0f
                                        ? Vector{across.x * std::sin(on), std::cos(on), across.z * std::sin(on)}
                                        : Vector{0, 1, 0};
                const Vector f = Tilted(upOn, Vector{fx, mFallHeadOn.y - at.y, fz});
                const Vector ballOn = {base.x + f.x, base.y + f.y + lift, base.z + f.z};
                const Vector wayOn = reach > 0.01f ? Vector{fx / reach, 0.0f, fz / reach} : out;
                // Swung on into a solid, it is first brought back out of it along its line.
                float inside = 0.0f;
                while (inside < reach && InsideLevelSolid(Sum(ballOn, Scaled(wayOn, -inside))))
                    inside += kFallSpacing;
                Vector wayBack = Scaled(wayOn, -1.0f);
                const float backOn = inside >= reach ? 0.0f
                                     : inside > 0.0f ? inside + HeadBallBacking(Sum(ballOn, Scaled(wayOn, -inside)),
                                                                                wayBack, reach - inside, true)
                                                     : backing(ballOn, wayOn, reach, &wayBack);
                if (const float m = backOn + kFallClearance; backOn > 0.0f && m > lie.most)
                    lie.most = m, lie.need = Scaled(wayBack, m);
                if (backOn > 0.0f)
                    lie.wall = std::max(lie.wall, backOn + kFallClearance);
            }
        }
        // Over ground that goes on out to its far side, or brought back in as far as it does: a
        // part lying down, and his head as he falls (never out over a roof's edge as he falls
        // back); a limb still high in his fall is over nothing yet.
        float back = 0.0f;
        if (q.on < q.reach + r && (q.h < kLyingPart || (k == 0 && mModel->GetShootFrame(1))))
        {
            back = std::min(q.reach, q.reach + r - q.on);
            if (q.drop)
                lie.over = Sum(lie.over, out), lie.gaps[k] = std::max(q.reach - q.on, 0.0f);
        }
        // Once he is laid down, a part his pose holds up (a hand, a knee) is no longer coming down:
        // its middle is kept over what he lies on, never out over a drop.
        else if (mFallLaid && q.drop && q.on < q.reach)
        {
            back = q.reach - q.on;
            lie.over = Sum(lie.over, out);
            lie.gaps[k] = back;
        }
        // Once he is laid down, a part his pose holds up as far over ground that falls away from the
        // plane he lies on by more than a drop where the tilt draws it (a hand held up, tilted with
        // him out over a spiral stair's lower step by its post): back in as far as it keeps to the
        // plane there.
        else if (const float plane = sx * t.x + sz * t.z + lift, reach = q.reach * kSteepestLie + kFallDrop;
                 mFallLaid && q.h >= kLyingPart && !onPlane(p.x, p.z, plane, reach))
        {
            float along = kFallSpacing;
            for (; along < q.reach; along += kFallSpacing)
                if (onPlane(p.x - out.x * along, p.z - out.z * along, plane - (sx * out.x + sz * out.z) * along, reach))
                    break;
            back = std::min(q.reach, along);
            lie.over = Sum(lie.over, out);
        }
        // Ground that goes on but falls away from the plane he lies on by more than a drop (a
        // spiral stair's steps turning away under him) is as much a gap under the part: back in
        // as far as it keeps to the plane.
        else if (q.h < kLyingPart && sx * q.dx + sz * q.dz + lift - q.ground > kFallDrop)
        {
            float along = q.reach;
            for (; along > 0.0f; along -= kFallSpacing)
            {
                float under = 0.0f;
                const float plane = sx * out.x * along + sz * out.z * along + lift;
                const float span = along * kSteepestLie + kFallDrop;
                if (LyingGround(base.x + out.x * along, base.z + out.z * along, base.y + plane, span, span, &under) &&
                    plane - (under - base.y) <= kFallDrop)
                    break;
            }
            back = std::min(q.reach, q.reach + r - std::max(along, 0.0f));
            lie.over = Sum(lie.over, out);
        }
        // Out of every body walkers meet, back toward his axis.
        const auto inBody = [&](float in)
        {
            const Vector b = Sum(p, Scaled(out, -in));
            const Capsule ball = {b.x, b.z, b.y, b.y, r};
            for (int32_t i = 0; i < bodies.pieces.count; ++i)
                if (StandsIn(bodies.pieces.pieces[i], ball, 0.0f))
                    return true;
            return false;
        };
        while (back < q.reach && inBody(back))
            back += kFallSpacing;
        if (back > lie.most)
            lie.most = back, lie.need = Scaled(out, -back);
    }
    return lie;
}

AnimMoveCtrl::FallWay AnimMoveCtrl::SweepClear(const FallPoint* points, int32_t count, const Vector& at, float turn,
                                               const Vector& shift, const FallBodies& bodies)
{
    // His parts on the way there, turned and slid together as the fall moves him: none comes
    // farther into a wall than where he starts (a turn swinging his head round a stair's post), and
    // whether none goes farther out past a drop's edge than it lay at the start (a turn swinging his
    // head out over a spiral stair's open side; a hip swung out over a gap while his head, farther
    // out, comes in). As they are drawn: what his dying state may swing them on by is the end's to
    // keep clear of.
    const float ahead = mFallAhead;
    mFallAhead = 0.0f;
    float span = 0.0f;
    for (int32_t k = 0; k < count; ++k)
        span = std::max(span, std::hypot(points[k].at.x - at.x, points[k].at.z - at.z));
    const float way = std::fabs(turn) * span + std::hypot(shift.x, shift.z);
    const int32_t steps = int32_t(std::ceil(way / kFallSlideSpacing));
    const FallLie start = FallLies(points, count, at, 0.0f, Vector{0, 0, 0}, bodies);
    const float wall = std::max(start.wall, 0.0f);
    FallWay sweep;
    sweep.clear = sweep.kept = true;
    for (int32_t n = 1; n < steps && sweep.clear; ++n)
    {
        const float f = float(n) / float(steps);
        const FallLie lie = FallLies(points, count, at, turn * f, Scaled(shift, f), bodies);
        sweep.clear = lie.wall <= wall + kFallWayDeeper;
        for (int32_t k = 0; k < count && sweep.kept; ++k)
            sweep.kept = lie.gaps[k] <= start.gaps[k];
    }
    mFallAhead = ahead;
    return sweep;
}

AnimMoveCtrl::FallLie AnimMoveCtrl::FallBeside(const FallPoint* points, int32_t count, const Vector& at,
                                               const Vector& shift, const FallLie& lie, float turn) const
{
    FallLie beside;
    const Vector base = Sum(at, shift), up = PlaneUp(lie.slopeX, lie.slopeZ);
    const float c = std::cos(turn), s = std::sin(turn);
    for (int32_t k = 0; k < count; ++k)
    {
        const float ox = points[k].at.x - at.x, oz = points[k].at.z - at.z;
        const float dx = ox * c - oz * s, dz = ox * s + oz * c, reach = std::hypot(dx, dz);
        if (reach < 0.01f)
            continue;
        const Vector t = Tilted(up, Vector{dx, points[k].at.y - at.y, dz});
        const Vector p = {base.x + t.x, base.y + t.y + lie.lift, base.z + t.z};
        if (InsideLevelSolid(p))
            continue;
        const float r = points[k].radius + kFallClearance;
        const Vector across = {-dz / reach, 0.0f, dx / reach};
        for (const float side : {1.0f, -1.0f})
        {
            const Vector end = Sum(p, Scaled(across, side * r));
            W3dCollisionResult hit;
            if (!CollisionTestLineEx(nullptr, mStaticWorld, &p, &end, mModel, nullptr, &hit, nullptr) || !hit.hit)
                continue;
            Vector n = {hit.normal.x, 0.0f, hit.normal.z};
            const float flat = Length(n);
            if (!(flat > kUprightFace && hit.normal.y / std::max(Length(hit.normal), 1e-6f) < kGroundFace))
                continue;
            n = Scaled(n, (Dot(n, across) * side > 0.0f ? -1.0f : 1.0f) / flat);
            const float m = r - r * hit.distance * std::fabs(Dot(n, across));
            if (m > beside.most)
            {
                beside.most = m, beside.need = Scaled(n, m);
                // A turn about his axis swings the part square across its line, its reach a radian;
                // one as far as the plan's first turn is the plan's to try.
                const float swing = Dot(n, Vector{-dz, 0.0f, dx});
                beside.turn = std::fabs(swing) > kBesideSwing * reach ? (m + kFallClearance) / swing : 0.0f;
                if (std::fabs(beside.turn) >= kFallTurns[1])
                    beside.turn = 0.0f;
            }
        }
    }
    return beside;
}

float AnimMoveCtrl::FallBodyClears(const FallPoint* points, int32_t count, const Vector& at, float turn,
                                   const Vector& shift, const Vector& up, float lift, bool limbs) const
{
    // His hips are his first bone after his head's point.
    if (count < 2 || !mModel->GetShootFrame(1))
        return -kNoEdge;
    const Vector base = Sum(at, shift);
    const float c = std::cos(turn), s = std::sin(turn);
    const auto drawn = [&](const FallPoint& p)
    {
        const float dx = p.at.x - at.x, dz = p.at.z - at.z;
        return Tilted(up, Vector{dx * c - dz * s, p.at.y - at.y, dx * s + dz * c});
    };
    const Vector head = drawn(points[0]), hips = drawn(points[1]);
    float need = -kNoEdge;
    // The top under a drawn point, within a drop over it: how far he is lifted for the point to
    // stand over that top by over.
    const auto clear = [&](const Vector& p, float over)
    {
        float top = 0.0f;
        if (LyingGround(base.x + p.x, base.z + p.z, base.y + p.y, kFallDrop, kFallDrop, &top))
            need = std::max(need, top - base.y + over - p.y);
    };
    // His body is drawn straight from his hips to his head: a nose it crosses (a spiral stair's
    // step edge running slantwise under him) is under it as much as under either end, and so is
    // the step his hips slide on to.
    const Vector way = Sub(head, hips);
    const int32_t steps = std::max(1, int32_t(std::ceil(std::hypot(way.x, way.z) / kFallSpacing)));
    for (int32_t n = 0; n < steps; ++n)
        clear(Sum(hips, Scaled(way, float(n) / float(steps))), kFallClearance);
    // His head's ball over the ground under its middle (a step his head came on to as he slid
    // or turned).
    float ground = -kNoEdge;
    if (LyingGround(base.x + head.x, base.z + head.z, base.y + head.y, kFallDrop, kFallDrop, &ground))
        need = std::max(need, ground - base.y + kDrawnHead - head.y);
    // And over the top of a step beside it higher than that ground (a riser he slid down from, a
    // step his turn sweeps his head past), where his head as lifted is no lower than that top by
    // its ball's reach: deeper, the step's side is a wall to him. Ground rising as the plane he lies along
    // does (a slope) is no step; beside a head over a drop, any top is.
    const float r = kDrawnHead;
    const float sx = up.y > 1e-3f ? -up.x / up.y : 0.0f, sz = up.y > 1e-3f ? -up.z / up.y : 0.0f;
    for (int32_t side = 0; side < 8; ++side)
    {
        const float a = float(side) * 0.25f * kPi, ox = r * std::cos(a), oz = r * std::sin(a);
        float top = 0.0f;
        if (LyingGround(base.x + head.x + ox, base.z + head.z + oz, base.y + head.y, kFallDrop, kFallDrop, &top) &&
            top > ground + sx * ox + sz * oz + kNoseRise && top < base.y + head.y + lift + r)
            need = std::max(need, top - base.y + r - head.y);
    }
    // So too, where he lies still, each lying limb's drawn ball over the ground under its middle
    // (a limb tilted along a stair on to the step above the one it was laid over), and beside a
    // higher step's nose (an arm drawn just past a step's riser, tilted down the stair over the
    // step below).
    for (int32_t k = 1; limbs && k < count; ++k)
    {
        if (points[k].at.y - at.y >= kLyingPart)
            continue;
        const Vector p = drawn(points[k]);
        float under = -kNoEdge;
        if (!LyingGround(base.x + p.x, base.z + p.z, base.y + p.y, kFallDrop, kFallDrop, &under))
            continue;
        need = std::max(need, under - base.y + kDrawnLimb - p.y);
        for (int32_t side = 0; side < 8; ++side)
        {
            const float a = float(side) * 0.25f * kPi, ox = kDrawnLimb * std::cos(a), oz = kDrawnLimb * std::sin(a);
            float top = 0.0f;
            if (LyingGround(base.x + p.x + ox, base.z + p.z + oz, base.y + p.y, kFallDrop, kFallDrop, &top) &&
                top > under + sx * ox + sz * oz + kNoseRise && top < base.y + p.y + lift + kDrawnLimb)
                need = std::max(need, top - base.y + kDrawnLimb - p.y);
        }
    }
    return need;
}

bool AnimMoveCtrl::FallSlides(const Vector& need, float* height)
{
    const Vector at = Frame::GetWorldMatrix(mModel->GetEngineFrame())->pos;
    const StepResults kept = KeepStepResults();
    const Vector way = {need.x, 0.0f, need.z};
    const int32_t steps = std::max(1, int32_t(std::ceil(Length(way) / kFallSlideSpacing)));
    const float span = kFallSlideSpacing * kSteepestLie + kFallDrop;
    bool clear = true;
    float ground = at.y;
    Vector gone = {0, 0, 0};
    for (int32_t n = 1; n <= steps && clear; ++n)
    {
        const Vector next = Scaled(way, float(n) / float(steps));
        // Never into a body his column meets (a crate he fell against): its put-out would throw him
        // straight back next frame. On ground all the way, as continuous as he lies on.
        const Vector step = Sub(next, gone);
        float under = 0.0f;
        clear = !TestWalls(gone, step) && !TestActors(gone, step) &&
                LyingGround(at.x + next.x, at.z + next.z, ground, span, span, &under) &&
                std::fabs(under - ground) <= kFallDrop;
        ground = under;
        gone = next;
    }
    PutBackStepResults(kept);
    *height = ground;
    return clear;
}

void AnimMoveCtrl::FallMoves(float span, const FallLie* lie, float down, const FallPoint* points, int32_t count)
{
    Frame* frame = mModel->GetEngineFrame();
    const Vector from = Frame::GetWorldMatrix(frame)->pos;
    float turned = 0.0f;
    const float seconds = HbGameClock::Instance()->mStepSeconds;
    const float reach = std::max(span, 1.0f);
    // What each move asks this frame, as the way his farthest part goes; together no farther than
    // a run goes in a frame, each its share.
    const float slide = std::hypot(mFallSlide.x, mFallSlide.z);
    const float turn = reach * std::fabs(mFallTurn);
    Vector up = {0, 1, 0};
    float lift = 0.0f;
    if (lie && mFallSpeed <= 0.0f)
        up = PlaneUp(lie->slopeX, lie->slopeZ), lift = lie->lift;
    // Still coming down, he goes down along the ground he falls on as far as he has come down:
    // the tilt goes with his fall (no jump: his head comes down as his dying state lays it), and
    // his body is raised at once to what its lying parts come down on (a stair's nose).
    if (down < 1.0f)
    {
        const float full = std::acos(std::clamp(up.y, -1.0f, 1.0f));
        const Vector across = Normalised(Vector{up.x, 0.0f, up.z});
        const float part = full * down;
        up = Length(across) > 0.0f ? Vector{across.x * std::sin(part), std::cos(part), across.z * std::sin(part)}
                                   : Vector{0, 1, 0};
        mFallUp = up, mFallLift = lift;
    }
    const float angle = std::acos(std::clamp(Dot(up, mFallUp), -1.0f, 1.0f));
    const float tilt = reach * angle + std::fabs(lift - mFallLift);
    const float asked = slide + turn + tilt;
    // While his dying state still swings him down, as fast as it swings any part of him as he is
    // drawn, this frame or the last (a head falling back against a wall pushes him forward as it
    // comes): never faster than his own fall.
    const float pace = std::max(kFallPace * seconds, std::max(FallDrawnSwing(false), mFallDrawnSwing));
    const float share = asked > pace ? pace / asked : 1.0f;
    const float liftStep = (lift - mFallLift) * share;
    Vector at = Frame::GetWorldMatrix(frame)->pos;
    mFallLiftRaised = 0.0f;
    mFallSlid = {0, 0, 0};
    // This frame's slide, along the ground under his feet, as high as it stands where he comes (off
    // an edge, he keeps his height and falls from it below).
    Vector step = {0, 0, 0}, put = {0, 0, 0};
    float riser = 0.0f;
    if (slide > 0.0f)
    {
        step = Scaled(Vector{mFallSlide.x, 0.0f, mFallSlide.z}, share);
        float ground = 0.0f;
        const float reachDown = Length(step) * kSteepestLie + kFallDrop;
        put = step;
        if (!mFallOff && LyingGround(at.x + step.x, at.z + step.z, at.y, reachDown, reachDown, &ground))
            put.y = ground - at.y;
        // His feet come up or down a step's riser (no slope: the ground halfway is as high as at
        // one end): his body as drawn does not jump with them, it follows at his pace (lifted at
        // once only as far as the noses under it ask).
        const Vector there = Sum(at, put);
        float half = 0.0f;
        if (put.y != 0.0f &&
            LyingGround(there.x - 0.5f * step.x, there.z - 0.5f * step.z, there.y - 0.5f * put.y, reachDown, reachDown,
                        &half) &&
            std::fabs(half - (there.y - 0.5f * put.y)) > 0.25f * std::fabs(put.y))
            riser = -put.y;
    }
    const float turnNow = mFallTurn * share;
    // Along the great circle from the tilt he was drawn with toward the ground's.
    Vector upNow = up;
    if (angle > 1e-4f)
    {
        const float t = share * angle;
        const Vector across = Normalised(Sub(up, Scaled(mFallUp, Dot(up, mFallUp))));
        upNow = Normalised(Sum(Scaled(mFallUp, std::cos(t)), Scaled(across, std::sin(t))));
    }
    // Where this frame's slide and turn would bring a nose under his body that lifts it at once
    // by more than the frame's pace has left (his head's ball passing over a step's edge as he
    // goes off it), he waits while his body is raised to it at his pace, and goes on from there:
    // no part of him faster than a run.
    bool held = false;
    if (points && (slide > 0.0f || turnNow != 0.0f))
    {
        const float needs =
            std::min(kFallDrop, FallBodyClears(points, count, from, turnNow, put, upNow, mFallLift + liftStep));
        const float kept = std::max(mFallLift + riser + liftStep, mFallLift + riser);
        if (needs - kept > std::max(0.0f, pace - asked * share) + kFallClearance)
        {
            const float raised = std::min(pace, needs - riser - mFallLift);
            mFallLift += raised;
            mFallLiftRaised += raised;
            held = true;
        }
    }
    if (slide > 0.0f && !held)
    {
        Frame::Translate(frame, &put, 2);
        at = Sum(at, put);
        mFallLift += riser, mFallLiftRaised += riser;
        mFallSlide = Sub(mFallSlide, step);
        mFallSlid = step;
        if (std::hypot(mFallSlide.x, mFallSlide.z) < 0.01f)
            mFallSlide = {0, 0, 0};
    }
    if (mFallTurn != 0.0f && !held)
    {
        turned = turnNow;
        // The frame turns the other way round y from the turn its parts were tried at.
        Frame::Rotate(frame, &kUp, -turnNow * 180.0f / kPi, 1);
        mFallTurn = std::fabs(mFallTurn - turnNow) < 1e-4f ? 0.0f : mFallTurn - turnNow;
    }
    if (!held)
    {
        mFallUp = upNow;
        mFallLift += liftStep;
    }
    // However far his tilt has come, his body as drawn where this frame's slide and turn took him
    // lies over the noses under it. That lift is no swing of his dying state's: it lends the next
    // frame's moves no pace.
    // Lying still, his limbs too; measured again only when what they were measured for changes.
    const bool still =
        mFallLaid && !mFallOff && slide <= 0.0f && mFallTurn == 0.0f && turned == 0.0f && mFallSpeed <= 0.0f;
    float clears = -kNoEdge;
    if (points && still)
    {
        const Vector& facing = Frame::GetWorldMatrix(frame)->at;
        double key = double(at.x) * 1.31 + double(at.y) * 1.73 + double(at.z) * 1.97 + double(facing.x) * 101.0 +
                     double(facing.z) * 103.0 + double(mFallUp.x) * 107.0 + double(mFallUp.z) * 109.0 +
                     double(mFallLift - mFallLiftRaised) * 113.0;
        for (int32_t k = 0; k < count; ++k)
            key += double(points[k].at.x) * 0.37 + double(points[k].at.y) * 0.41 + double(points[k].at.z) * 0.43;
        if (!mFallStillKeyed || key != mFallStillKey)
            mFallStillClears = FallBodyClears(points, count, from, turned, Sub(at, from), mFallUp,
                                              mFallLift - mFallLiftRaised, true);
        mFallStillKey = key;
        mFallStillKeyed = true;
        clears = std::min(kFallDrop, mFallStillClears);
    }
    else if (points)
    {
        mFallStillKeyed = false;
        clears = std::min(kFallDrop, FallBodyClears(points, count, from, turned, Sub(at, from), mFallUp,
                                                    mFallLift - mFallLiftRaised));
    }
    if (clears > mFallLift)
    {
        mFallLiftRaised += clears - mFallLift;
        mFallLift = clears;
    }
    // Nothing under his feet within a step: he falls, faster each frame, to what is under him;
    // sliding off an edge, once every part of him is clear of it.
    if (mFallOff)
    {
        SetFallTilt();
        return;
    }
    float ground = 0.0f;
    const float depth = at.y - mStaticWorld->box.inf.y + 1.0f;
    const bool under = LyingGround(at.x, at.z, at.y, kOnGround, depth, &ground);
    Vector drop = {0, 0, 0};
    if (under && ground >= at.y - kOnGround)
    {
        // On it: his feet come down on to it.
        if (ground < at.y)
            drop.y = ground - at.y;
        mFallSpeed = 0.0f;
    }
    else if (under)
    {
        mFallSpeed += kFallGravity * seconds;
        drop.y = -std::min(mFallSpeed * seconds, at.y - ground);
        if (at.y + drop.y <= ground + 0.01f)
            mFallSpeed = 0.0f;
    }
    if (drop.y < 0.0f)
    {
        Frame::Translate(frame, &drop, 2);
        // Come down on to a step, his body as drawn over the noses there too (his head over the
        // step above the one his feet land on), not a frame later.
        const float landed =
            points ? std::min(kFallDrop, FallBodyClears(points, count, from, turned, Sum(Sub(at, from), drop), mFallUp,
                                                        mFallLift - mFallLiftRaised))
                   : -kNoEdge;
        if (landed > mFallLift)
        {
            mFallLiftRaised += landed - mFallLift;
            mFallLift = landed;
        }
    }
    SetFallTilt();
}

Vector AnimMoveCtrl::FallUpInOwnFrame() const
{
    const Matrix& own = *Frame::GetWorldMatrix(mModel->GetEngineFrame());
    const Vector right = Normalised(Vector{own.right.x, 0.0f, own.right.z});
    const Vector ahead = Normalised(Vector{own.at.x, 0.0f, own.at.z});
    return {Dot(mFallUp, right), mFallUp.y, Dot(mFallUp, ahead)};
}

void AnimMoveCtrl::SetFallTilt()
{
    mModel->GetMotor().SetDrawnTilt(mFallUp, mFallLift);
    // The motor keeps the tilt in his own frame, turning with him.
    mFallDrawnUp = FallUpInOwnFrame();
    mFallDrawnDue = true;
}

void AnimMoveCtrl::KeepFallDrawn()
{
    if (!mFallDrawnDue || !mModel)
        return;
    mFallDrawnDue = false;
    const float before = mFallDrawnSwing;
    // A lift the noses under him asked this frame, or one given back as his feet came up a step,
    // is no swing of his dying state's: it lends the next frame's moves no pace. Nor is what it
    // took back of one (his body kept up as his feet came down a step while his dying state swung
    // it down): he is pushed no faster than his body is drawn swinging.
    float swing = -1.0f;
    if (mFallLiftRaised != 0.0f)
    {
        mFallLift -= mFallLiftRaised;
        swing = FallDrawnSwing(false);
        mFallLift += mFallLiftRaised;
        mFallLiftRaised = 0.0f;
    }
    const float drawn = FallDrawnSwing(true);
    mFallDrawnSwing = swing >= 0.0f ? std::min(swing, drawn) : drawn;
    // His slide went as far as this frame's swing was foreseen before his head's hold was set; a
    // hold that grew against the swing drew less of it: no farther than his drawn body swung, this
    // frame or the last, the rest left for the next frame.
    const float slid = std::hypot(mFallSlid.x, mFallSlid.z);
    const float most = std::max(kFallPace * HbGameClock::Instance()->mStepSeconds, std::max(mFallDrawnSwing, before));
    if (slid > most)
    {
        Frame* frame = mModel->GetEngineFrame();
        const Vector at = Frame::GetWorldMatrix(frame)->pos;
        const Vector back = Scaled(mFallSlid, (most - slid) / slid);
        Vector put = back;
        float ground = 0.0f;
        const float reach = Length(back) * kSteepestLie + kFallDrop;
        if (!mFallOff && LyingGround(at.x + back.x, at.z + back.z, at.y, reach, reach, &ground))
            put.y = ground - at.y;
        Frame::Translate(frame, &put, 2);
        mFallSlide = Sub(mFallSlide, back);
    }
    mFallSlid = {0, 0, 0};
}

float AnimMoveCtrl::FallDrawnSwing(bool keep)
{
    // His pose's parts about his place in his own frame (mFallPointsAt) as the motor draws them:
    // tilted, raised by the lift and moved by the shift his head's hold draws him with. Kept, at
    // the tilt as it was set; else at the tilt the fall now has.
    const Vector up = keep ? mFallDrawnUp : FallUpInOwnFrame();
    const Vector shift = mModel->GetMotor().GetDrawnShift();
    const int32_t kept = std::min(mFallPoints, kFallPointsKept);
    float swing = 0.0f;
    // His bones (the head's point the shots aim at, ahead of its bone, left out).
    for (int32_t k = mModel->GetShootFrame(1) ? 1 : 0; k < kept; ++k)
    {
        const Vector drawn = Sum(Tilted(up, mFallPointsAt[k]), Vector{shift.x, mFallLift + shift.y, shift.z});
        if (k < mFallDrawn)
            swing = std::max(swing, Length(Sub(drawn, mFallDrawnAt[k])));
        if (keep)
            mFallDrawnAt[k] = drawn;
    }
    if (keep)
        mFallDrawn = kept;
    return swing;
}

void AnimMoveCtrl::KeepFallOut()
{
    TsActor* self = GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    // A soldier or the hero fallen (the figures the shots and the camera leave out as dead too), or
    // one a dying state laid down.
    if (!self || !frame || !mStaticWorld || !Fallen())
    {
        mFallTurn = 0.0f;
        mFallSlide = {0, 0, 0};
        mFallOff = false;
        mFallSpeed = 0.0f;
        mFallHead = 0.0f;
        mFallHeadLast = 0.0f;
        mFalling = false;
        mFallPoints = 0;
        mFallSwing = 0.0f;
        mFallDown = mFallDownOn = 1.0f;
        mFallHeadForeseen = false;
        mFallGoing = false;
        mFallLaid = false;
        mFallPlanWall = 0.0f;
        std::fill(std::begin(mFallPlanGaps), std::end(mFallPlanGaps), 0.0f);
        mFallStillKeyed = false;
        mFallDrawn = 0;
        mFallDrawnSwing = 0.0f;
        mFallDrawnDue = false;
        if (mFallLift != 0.0f || mFallUp.y != 1.0f)
        {
            mFallUp = {0, 1, 0};
            mFallLift = 0.0f;
            if (mModel)
                mModel->GetMotor().SetDrawnTilt(mFallUp, 0.0f);
        }
        return;
    }
    RdAnimMotor& motor = mModel->GetMotor();
    const RdSkeleton* skeleton = motor.GetSkeleton();
    if (!skeleton)
        return;
    // The pose as this frame's animation draws it, untilted.
    motor.SetDrawnTilt(Vector{0, 1, 0}, 0.0f);
    motor.UpdateHierarchy();
    FallPoint points[kMostFallPoints];
    int32_t count = 0;
    if (Frame* head = mModel->GetShootFrame(1))
        points[count++] = {Frame::GetWorldMatrix(head)->pos, kHeadRadius};
    for (int32_t i = 0; i < skeleton->GetBoneCount() && count < kMostFallPoints; ++i)
    {
        Vector bone;
        if (skeleton->GetBone(i).id != kRootBone && motor.GetBoneWorldPosition(skeleton->GetBone(i).id, &bone))
            points[count++] = {bone, kLimbRadius};
    }
    const Vector at = Frame::GetWorldMatrix(frame)->pos;
    float span = 0.0f;
    for (int32_t k = 0; k < count; ++k)
        span = std::max(span, std::hypot(points[k].at.x - at.x, points[k].at.z - at.z) + points[k].radius);
    // Slid off an edge by shift, whether anything he could lie on stands under any part's ball (its
    // middle and its sides), down to a drop over where his feet will land: a lower step under his
    // head as his feet go off a spiral stair's edge is met by his head as he falls.
    const auto underAPart = [&](const Vector& shift)
    {
        const Vector feet = Sum(at, shift);
        float landing = feet.y - kFallDeepest;
        if (float below = 0.0f; LyingGround(feet.x, feet.z, feet.y, 0.0f, kFallDeepest, &below))
            landing = below;
        const float deep = std::max(kFallDrop, feet.y - landing - kFallDrop);
        for (int32_t k = 0; k < count; ++k)
            for (const Vector side :
                 {Vector{0, 0, 0}, Vector{1, 0, 0}, Vector{-1, 0, 0}, Vector{0, 0, 1}, Vector{0, 0, -1}})
            {
                float ground = 0.0f;
                const Vector near = Sum(Sum(points[k].at, shift), Scaled(side, points[k].radius + kFallClearance));
                if (LyingGround(near.x, near.z, feet.y, kFallDrop, deep, &ground))
                    return true;
            }
        return false;
    };
    // How far his dying state swung any part of him about his place since the last frame.
    mFallSwing = 0.0f;
    const Matrix& own = *Frame::GetWorldMatrix(frame);
    for (int32_t k = 0; k < count && k < kFallPointsKept; ++k)
    {
        // In his own frame: his turning is no swing of his dying state's, nor is his head's hold
        // (the shift he was last drawn with, measured here with his pose).
        const Vector off = Sub(points[k].at, at);
        const Vector now = Sub(Vector{Dot(off, own.right), off.y, Dot(off, own.at)}, motor.GetDrawnShift());
        if (mFallPoints > k)
            mFallSwing = std::max(mFallSwing, Length(Sub(now, mFallPointsAt[k])));
        // His head one frame on while it stands high: swung on aside and out as far as since the
        // last frame. Its coming down is the tilt's, foreseen by how far down he will have come (a
        // pose's own drop told on would pass the ground it stops on).
        if (k == 0)
        {
            mFallHeadForeseen = mFallPoints > 0 && mModel->GetShootFrame(1) && now.y >= kLyingPart;
            const Vector swung = mFallHeadForeseen ? Sub(now, mFallPointsAt[0]) : Vector{0, 0, 0};
            mFallHeadOn = Sum(points[0].at, Sum(Scaled(own.right, swung.x), Scaled(own.at, swung.z)));
        }
        mFallPointsAt[k] = now;
    }
    mFallPoints = count;
    // How far down he has come: his head from as high as it stood since he fell to a lying head's
    // height (all the way down, without a head drawn).
    float down = 1.0f;
    if (count > 0)
    {
        // His pose's own head (the tilt off; without one named, his highest bone): once it comes
        // down no further, he lies, however his dying state leaves his head (a crouched man's
        // death, his head raised).
        float head = points[0].at.y - at.y;
        if (!mModel->GetShootFrame(1))
            for (int32_t k = 1; k < count; ++k)
                head = std::max(head, points[k].at.y - at.y);
        mFallHead = std::max(mFallHead, head);
        down = mFallHead > kLyingHead ? std::clamp((mFallHead - head) / (mFallHead - kLyingHead), 0.0f, 1.0f) : 0.0f;
        if (head >= mFallHeadLast - 0.5f && head < 0.5f * mFallHead)
            down = 1.0f;
        mFallHeadLast = head;
    }
    // Bones farther out than a man is tall are no pose the game drew (a model no animation has
    // posed yet): nothing to keep out. A man dead by his hit points whom nothing lays down stands
    // as the living do (a script's hit points with no dying state): he is kept as they are until
    // his head comes down; one a dying state laid down is down whatever his pose.
    if (mDown && mFallHead <= kLyingHead)
        down = 1.0f;
    mFalling = mDown || down >= kStartedDown || mFallTurn != 0.0f || mFallSlide.x != 0.0f || mFallSlide.z != 0.0f ||
               mFallSpeed > 0.0f;
    if (span > kFallMostReach || !mFalling)
    {
        motor.SetDrawnTilt(mFallUp, mFallLift);
        mFallDrawn = 0;
        mFallDrawnSwing = 0.0f;
        mFallDrawnDue = false;
        return;
    }
    // The bodies walkers meet within his reach (a crate, a door's leaf, a wreck).
    FallBodies bodies;
    HeadPieces& near = bodies.pieces;
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
    {
        const Capsule reach = {at.x, at.z, at.y - span, at.y + span, span};
        for (const HbPtrListNode* node = world->GetActors().GetHead(); node && near.count < HeadPieces::kMost;
             node = node->next)
        {
            auto* other = static_cast<TsActor*>(node->value);
            if (!other || other == self || !TsIsSolid(other, TsBodySet::kMove) || !other->GetNode())
                continue;
            const W3dCollisionNode* root = other->GetNode()->GetMoveCollisionSet().GetRoot();
            if (!root || !Meet(reach, SphereCapsule(*root->GetWorldSphere())))
                continue;
            for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v;
                 v = W3dCollisionNode::NextInSubtree(root, v))
                if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                    v->ForAllAtomics(HeadPieces::OfAtomic, &near);
        }
    }
    // Lying still where nothing has changed since he was last measured (his place, his facing, his
    // pose, the bodies near him), he lies as he did.
    const bool moving = mFallTurn != 0.0f || mFallSlide.x != 0.0f || mFallSlide.z != 0.0f || mFallSpeed > 0.0f;
    const Vector& facing = Frame::GetWorldMatrix(frame)->at;
    // The frame he is laid, a plan made while he still came down is made again with his parts
    // judged as he lies (a hand his pose holds up kept over what he lies on).
    const bool laidNow = down >= 1.0f && !mFallLaid;
    mFallLaid = down >= 1.0f;
    double key = double(mFallLaid) * 7.0 + double(at.x) * 1.31 + double(at.y) * 1.73 + double(at.z) * 1.97 + double(facing.x) * 101.0 +
                 double(facing.z) * 103.0;
    for (int32_t k = 0; k < count; ++k)
        key += double(points[k].at.x) * 0.37 + double(points[k].at.y) * 0.41 + double(points[k].at.z) * 0.43;
    for (int32_t i = 0; i < near.count; ++i)
        for (int32_t j = 0; j < near.pieces[i].count; ++j)
        {
            const Piece::Side& side = near.pieces[i].sides[j];
            key += double(side.ax) * 0.53 + double(side.az) * 0.59 + double(side.bx) * 0.61 + double(side.bz) * 0.67;
        }
    // Slid off an edge: once every part of him is clear of what he lay on he falls; until then he
    // goes on the same way.
    if (mFallOff && mFallSlide.x == 0.0f && mFallSlide.z == 0.0f)
    {
        // Clear when nothing he could lie on stands under any part.
        float further = underAPart(Vector{0, 0, 0}) ? kFallSlideSpacing : 0.0f;
        // Never farther than twice his reach past the way off he was set on: past that he falls as
        // he is.
        if (further > 0.0f && mFallOffGone < 2.0f * span)
        {
            mFallSlide = Scaled(mFallOffWay, further);
            mFallOffGone += further;
        }
        else
            mFallOff = false;
        FallMoves(span, nullptr, down, points, count);
        return;
    }
    if (!moving && mFallKeyed && key == mFallKey)
    {
        FallMoves(span, &mFallLast, down, points, count);
        return;
    }
    mFallAhead = down < 1.0f ? mFallSwing : 0.0f;
    // As far down again by the next frame, still toppling.
    mFallDownOn = std::clamp(2.0f * down - mFallDown, down, kFallDownForeseen);
    mFallDown = down;
    const FallLie lie = FallLies(points, count, at, 0.0f, Vector{0, 0, 0}, bodies);
    // A plan is gone through before another is made, but while his dying state still swings him
    // down (his pose reaching farther than the plan was made for) one is made each frame; and one
    // whose way takes a part of him deeper into a wall, or farther out past a drop's edge, than
    // where it was made (his pose changing as he turns) is given up for another, or for lying where
    // he is.
    const float walls = std::max(lie.wall - mFallAhead, 0.0f);
    // A way off an edge taken while his dying state still swings him is given up where that swing
    // brings a part of him deeper into a wall on it than where it was set on (his head against a
    // spiral stair's post), while his feet are still on what he lay on: planned again, each frame,
    // until he lies.
    if (float ground = 0.0f; mFallOff && down < 1.0f && walls > mFallPlanWall + kFallWayDeeper &&
                             LyingGround(at.x, at.z, at.y, kOnGround, kOnGround, &ground))
        mFallOff = false, mFallTurn = 0.0f, mFallSlide = {0, 0, 0};
    bool offPlan = moving && walls > mFallPlanWall + kFallWayDeeper;
    for (int32_t k = 0; k < count && moving && !offPlan; ++k)
        offPlan = lie.gaps[k] > mFallPlanGaps[k] + kFallWayDeeper;
    if ((!moving || down < 1.0f || laidNow || offPlan) && lie.most > 0.0f && mFallSpeed <= 0.0f && !mFallOff)
    {
        if (offPlan)
            mFallTurn = 0.0f, mFallSlide = {0, 0, 0};
        mFallPlanWall = walls;
        std::copy(std::begin(lie.gaps), std::end(lie.gaps), std::begin(mFallPlanGaps));
        // Where he lies clear: slid out the way what he lies in or over asks, as he fell, else turned
        // ever farther round and slid at that turn.
        bool found = false;
        // The first end he lies clear at whose way goes through no wall but swings a part of him
        // farther out over a drop than it lies: gone only where no edge lets him go off and land
        // clear below.
        bool unkept = false;
        float unkeptTurn = 0.0f;
        Vector unkeptShift = {0, 0, 0};
        // The least that asks of him that he reaches through no wall, where nothing lets him lie
        // clear.
        float least = lie.most;
        float leastTurn = 0.0f;
        Vector leastShift = {0, 0, 0};
        for (const float turn : kFallTurns)
        {
            Vector shift = {0, 0, 0};
            // What each try asked (the way out, and how far along it he must be), kept to by every
            // try after it: wedged between a post and an edge, each asks him off the other.
            Vector ways[kFallSlideTries];
            float fars[kFallSlideTries];
            int32_t asked = 0;
            for (int32_t tries = 0; tries < kFallSlideTries && !found; ++tries)
            {
                const FallLie there = turn == 0.0f && tries == 0 ? lie : FallLies(points, count, at, turn, shift, bodies);
                if (there.most <= 0.0f)
                {
                    const FallWay way = SweepClear(points, count, at, turn, shift, bodies);
                    found = way.clear && way.kept;
                    if (way.clear && !way.kept)
                        unkept = true, unkeptTurn = turn, unkeptShift = shift;
                    break;
                }
                if (there.most < std::min(least, lie.most - kFallSpacing) &&
                    SweepClear(points, count, at, turn, shift, bodies).clear)
                    least = there.most, leastTurn = turn, leastShift = shift;
                const Vector asks = {shift.x + there.need.x, 0.0f, shift.z + there.need.z};
                const float need = std::hypot(there.need.x, there.need.z);
                if (need > 0.0f)
                {
                    ways[asked] = {there.need.x / need, 0.0f, there.need.z / need};
                    fars[asked] = need + Dot(ways[asked], Vector{shift.x, 0.0f, shift.z});
                    ++asked;
                }
                const Vector next = KeptTo(ways, fars, asked, asks);
                float height = 0.0f;
                if (std::hypot(next.x, next.z) > kFallMostSlide || !FallSlides(next, &height))
                    break;
                shift = {next.x, height - at.y, next.z};
            }
            if (found)
            {
                mFallTurn = turn;
                mFallSlide = {shift.x, 0.0f, shift.z};
                break;
            }
            if (unkept)
                break;
        }
        // Nowhere within his reach lets him lie clear, and no drop to go off by (the post of a
        // spiral stair he fell against, a stair's steps that turn away under him): he goes to
        // where the least is asked of him.
        if (!found && lie.over.x == 0.0f && lie.over.z == 0.0f && least < lie.most - kFallSpacing)
        {
            found = true;
            mFallTurn = leastTurn;
            mFallSlide = {leastShift.x, 0.0f, leastShift.z};
        }
        // Nowhere within his reach lets him lie (a bridge narrower than he lies, a tower's top
        // shorter): he slides off the edge he lies over, the shortest way that takes every part of
        // him clear of what he lay on (never cutting through its edge as he falls), through no
        // wall, and falls from there.
        if (!found && (lie.over.x != 0.0f || lie.over.z != 0.0f))
        {
            float best = 2.0f * span, grazingBest = best;
            Vector off = {0, 0, 0}, grazingOff = {0, 0, 0};
            // Each part out of every solid where he lies (as posed, and as laid along what he lies
            // on), and how far a face beside its line comes into its ball there, a graze at least:
            // no way off brings it farther in. A part in a solid comes out of it as it can.
            int32_t clearParts[kMostFallPoints];
            float grazed[kMostFallPoints];
            int32_t clearCount = 0;
            const Vector lieUp = PlaneUp(lie.slopeX, lie.slopeZ);
            for (int32_t k = 0; k < count && clearCount < kMostFallPoints; ++k)
                if (const Vector t = Tilted(lieUp, Sub(points[k].at, at));
                    !InsideLevelSolid(points[k].at) &&
                    !InsideLevelSolid(Vector{at.x + t.x, at.y + t.y + lie.lift, at.z + t.z}))
                {
                    clearParts[clearCount] = k;
                    grazed[clearCount++] =
                        std::max(FallBeside(&points[k], 1, at, Vector{0, 0, 0}, lie).most, kFallGrazeBeside);
                }
            for (int32_t k = 0; k < count; ++k)
            {
                const float dx = points[k].at.x - at.x, dz = points[k].at.z - at.z;
                const float reach = std::hypot(dx, dz);
                if (reach < 0.01f)
                    continue;
                const Vector way = {dx / reach, 0.0f, dz / reach};
                // Only toward the drop he lies over.
                if (Dot(way, lie.over) <= 0.0f)
                    continue;
                float most = 0.0f;
                // His place too: with his feet still on it he would not fall, however far out the
                // rest of him goes (a pose whose drawn parts are all past the edge already).
                for (int32_t i = -1; i < count && most < best; ++i)
                {
                    // How far along the way this part goes before nothing is under its near side.
                    const Vector from = i < 0 ? at : points[i].at;
                    const float radius = i < 0 ? 0.0f : points[i].radius;
                    float along = 0.0f;
                    for (; along < best; along += kFallSpacing)
                    {
                        const Vector q = Sum(from, Scaled(way, along - radius));
                        float ground = 0.0f;
                        const float depth = (along + span) * kSteepestLie + kFallDrop;
                        if (!LyingGround(q.x, q.z, at.y, depth, depth, &ground) || ground < at.y - kFallDrop)
                            break;
                    }
                    most = std::max(most, along + kFallClearance);
                }
                // Nor, while another is left, one that brings a part against a face beside its line
                // on the way (his head past the side of the step above the one he goes off): with
                // none left, that grazing way rather than lying out over the drop for good.
                const float reached = most;
                for (float along = kFallSpacing; along < reached + kFallSpacing && most < best; along += kFallSpacing)
                    for (int32_t i = 0; i < clearCount && most < best; ++i)
                        if (FallBeside(&points[clearParts[i]], 1, at, Scaled(way, std::min(along, reached)), lie).most >
                            grazed[i])
                            most = best;
                // Nor one that carries a part into a solid he enters by a slope no wall test meets
                // (a ramp rising beyond the edge), deeper than his body is ever raised over what is
                // under it, as far as he goes on along it until nothing is under any part of him:
                // that is none, not even a grazing one.
                if (most >= best && reached >= grazingBest)
                    continue;
                float goes = reached;
                while (goes < reached + 2.0f * span && underAPart(Scaled(way, goes)))
                    goes += kFallSlideSpacing;
                bool enters = false;
                for (float along = kFallSpacing; along < goes + kFallSpacing && !enters; along += kFallSpacing)
                    for (int32_t i = 0; i < clearCount && !enters; ++i)
                        enters = InsideLevelSolid(
                            Sum(points[clearParts[i]].at,
                                Vector{way.x * std::min(along, goes), kFallDrop, way.z * std::min(along, goes)}));
                if (enters)
                    continue;
                if (most < best)
                    best = most, off = Scaled(way, most);
                else if (reached < grazingBest)
                    grazingBest = reached, grazingOff = Scaled(way, reached);
            }
            if (Length(off) <= 0.0f)
                off = grazingOff;
            const StepResults kept = KeepStepResults();
            const int32_t steps = std::max(1, int32_t(std::ceil(Length(off) / kFallSlideSpacing)));
            bool walled = Length(off) <= 0.0f;
            for (int32_t n = 0; n < steps && !walled; ++n)
                walled = TestWalls(Scaled(off, float(n) / float(steps)), Scaled(off, 1.0f / float(steps)));
            PutBackStepResults(kept);
            // Where his one way to lie swings a part out over the drop, he goes off only once laid
            // (the pose he lands in is the one he lies in) and only to land clear below: on
            // ground, no part in a solid, nothing asking him out.
            if (!walled && unkept)
            {
                float below = 0.0f;
                walled = down < 1.0f || !LyingGround(at.x + off.x, at.z + off.z, at.y, 0.0f, kFallDeepest, &below);
                const Vector there = {off.x, below - at.y, off.z};
                walled = walled || FallLies(points, count, at, 0.0f, there, bodies).most > 0.0f;
                for (int32_t k = 0; k < count && !walled; ++k)
                    walled = InsideLevelSolid(Sum(points[k].at, there));
            }
            if (!walled)
            {
                mFallSlide = off;
                mFallOffWay = Normalised(off);
                mFallOffGone = 0.0f;
                mFallOff = true;
            }
        }
        if (!found && !mFallOff && unkept)
        {
            mFallTurn = unkeptTurn;
            mFallSlide = {unkeptShift.x, 0.0f, unkeptShift.z};
        }
        // Nor any way off it, a part of him against a wall (wedged between a post and the stair's
        // open edge): to where the least is asked of him, as where there is no drop.
        else if (!found && !mFallOff && lie.wall > 0.0f && (lie.over.x != 0.0f || lie.over.z != 0.0f) &&
                 least < lie.most - kFallSpacing)
        {
            mFallTurn = leastTurn;
            mFallSlide = {leastShift.x, 0.0f, leastShift.z};
        }
    }
    // Clear by the lines out from his axis, a part of him laid still may lie along a face beside
    // its line that none meets (an arm by a post's side): he is slid off it as far as it asks,
    // where that leaves him clear of all the rest and of what lies beside him there; where no
    // slide does (an arm at the riser of the step above, his other side at the stair's open
    // edge), turned by as little as swings that part off its face (the arm off the riser, his
    // foot along the edge), then ever farther round as the plan turns him, and slid at that turn.
    else if (FallLie pressed; mFallLaid && !moving && lie.most <= 0.0f && mFallSpeed <= 0.0f && !mFallOff &&
                              (pressed = FallBeside(points, count, at, Vector{0, 0, 0}, lie)).most > 0.0f)
    {
        float turns[std::size(kFallTurns) + 1] = {0.0f, pressed.turn};
        std::copy(std::begin(kFallTurns) + 1, std::end(kFallTurns), turns + 2);
        for (size_t i = 0; i < std::size(turns); ++i)
        {
            const float turn = turns[i];
            if (i > 0 && turn == 0.0f)
                continue;
            // Kept to every way out asked on the way, as the plan's slides are (off the post and
            // back from the edge beside it), and no farther than his largest ball asks.
            Vector ways[2 * kFallBesideTries], shift = {0, 0, 0};
            float fars[2 * kFallBesideTries];
            int32_t asked = 0;
            const auto keep = [&](const Vector& need)
            {
                const float far = std::hypot(need.x, need.z);
                if (far <= 0.0f || asked >= 2 * kFallBesideTries)
                    return;
                ways[asked] = {need.x / far, 0.0f, need.z / far};
                fars[asked] = far + Dot(ways[asked], Vector{shift.x, 0.0f, shift.z});
                ++asked;
            };
            FallLie there = turn == 0.0f ? lie : FallLies(points, count, at, turn, shift, bodies);
            FallLie beside = FallBeside(points, count, at, shift, there, turn);
            bool clear = there.most <= 0.0f && beside.most <= 0.0f;
            for (int32_t tries = 0; tries < kFallBesideTries && !clear; ++tries)
            {
                keep(there.need);
                keep(beside.need);
                const Vector next = KeptTo(ways, fars, asked, Vector{shift.x, 0.0f, shift.z});
                float height = 0.0f;
                if (std::hypot(next.x, next.z) > kHeadRadius + kFallClearance || !FallSlides(next, &height))
                    break;
                shift = {next.x, height - at.y, next.z};
                there = FallLies(points, count, at, turn, shift, bodies);
                beside = FallBeside(points, count, at, shift, there, turn);
                clear = there.most <= 0.0f && beside.most <= 0.0f;
            }
            // Through no wall on the way; a turn's way, as the plan's, swings no part out over a
            // drop farther than it lies.
            const FallWay way = clear ? SweepClear(points, count, at, turn, shift, bodies) : FallWay{};
            if (way.clear && (turn == 0.0f || way.kept))
            {
                mFallTurn = turn;
                mFallSlide = {shift.x, 0.0f, shift.z};
                break;
            }
        }
    }
    // Laid and turned where he lies, he is drawn this frame turned on by this frame's share of the
    // turn: tilted as he lies turned so far, not as he lay before it (a hand held up out over a
    // stair's open side he is being turned off).
    mFallGoing = mFallLaid && !mFallOff && mFallSpeed <= 0.0f && mFallTurn != 0.0f && mFallSlide.x == 0.0f &&
                 mFallSlide.z == 0.0f;
    if (mFallGoing)
    {
        const float pace = std::max(kFallPace * HbGameClock::Instance()->mStepSeconds,
                                    std::max(FallDrawnSwing(false), mFallDrawnSwing));
        const float asked = std::max(span, 1.0f) * std::fabs(mFallTurn);
        mFallGoal =
            FallLies(points, count, at, asked > pace ? mFallTurn * pace / asked : mFallTurn, Vector{0, 0, 0}, bodies);
    }
    mFallLast = lie;
    mFallKey = key;
    mFallKeyed = true;
    FallMoves(span, mFallGoing ? &mFallGoal : &lie, down, points, count);
}

void AnimMoveCtrl::FallPutOut()
{
    TsActor* self = GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!self || !frame || !Fallen())
    {
        PutOutOfBodies();
        return;
    }
    // The way out is found as for anyone; a dead man goes it as his slide, at a run, in place of
    // any slide or turn he was on.
    const Vector before = Frame::GetWorldMatrix(frame)->pos;
    PutOutOfBodies();
    const Vector put = Sub(Frame::GetWorldMatrix(frame)->pos, before);
    if (put.x == 0.0f && put.y == 0.0f && put.z == 0.0f)
        return;
    const Vector back = Scaled(put, -1.0f);
    Frame::Translate(frame, &back, 2);
    // No plan of the walls' or the drops': gone through whatever they ask on the way.
    mFallPlanWall = kNoEdge;
    std::fill(std::begin(mFallPlanGaps), std::end(mFallPlanGaps), kNoEdge);
    mFallSlide = {put.x, 0.0f, put.z};
    mFallTurn = 0.0f;
    mFallOff = false;
}

void AnimMoveCtrl::KeepStillFallOut()
{
    if (!Fallen())
        return;
    FallPutOut();
    KeepFallOut();
    KeepFallDrawn();
}

bool AnimMoveCtrl::Fallen()
{
    TsActor* self = GetActor();
    return self && (TsHasFallen(self) || mDown);
}
