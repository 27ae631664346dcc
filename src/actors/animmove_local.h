// What the movement controller's files share, and no other folder reads: small vector helpers, the
// way out a face or a body gives a walker, the capsule maths of a figure's columns, the hero's body
// as walkers meet him, the pieces a body's boxes are seen as from above, and the measures several
// rules keep alike.
#pragma once

#include "animmovefigure.h"
#include "frame.h"
#include "w3dnode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

struct Atomic;
class TsActor;
class W3dCollisionNode;

namespace animmove
{
const Vector kUp = {0, 1, 0};
constexpr float kPi = 3.14159265f;

inline float Length(const Vector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

inline float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector Normalised(const Vector& v)
{
    const float length = Length(v);
    return length > 0.0f ? Vector{v.x / length, v.y / length, v.z / length} : Vector{0, 0, 0};
}

inline Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vector Sum(const Vector& a, const Vector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vector Scaled(const Vector& v, float k)
{
    return {v.x * k, v.y * k, v.z * k};
}

/// Where a node's bounding sphere's middle stands in the world, moved by offset: the sphere's
/// middle is in the node's own space, and turns with it (a door's, off its hinge).
inline Vector BoundsMiddle(W3dNode* node, const Vector& offset)
{
    Vector middle;
    Vector::TransformPoint(&middle, &node->GetBoundingSphere()->centre, Frame::GetWorldMatrix(node->GetEngineFrame()));
    return Sum(middle, offset);
}

/// How far behind a body's face a walker's middle stands before the face no longer meets him: a
/// rounding error's worth, so that a walker sliding on its plane still meets it.
constexpr float kBehindFace = 0.05f;
/// A way out this near a face's own (its cosine: a tenth of a degree, well past a rounding error's)
/// is the face's; farther off it turns round an edge.
constexpr float kFaceWay = 0.999999f;

/// Which way a wall-like face pushes a walker whose sphere's centre stands at centre before his
/// step: out, horizontally, from the face's point nearest the centre. Before the face itself that
/// is its normal; beside an edge (a corner he rounds, or the end of a face behind another) the
/// way turns round the edge, so that he slides round a corner and a face hidden behind the one
/// he meets does not hold him. Taken from where he stands, not where the step would take him, a
/// step that would carry his middle through the face still meets it. Straight above or below
/// the point, the face's normal; so too with his middle in the face's plane over its width (a body
/// made with its side through him), where the way from a triangle's edge would run along the face (the other
/// half of a face cut in two) or be a rounding error's. edge: whether the way turns round an edge
/// rather than being the face's own.
Vector ContactWay(const Vector& centre, const Vector& a, const Vector& b, const Vector& c, const Vector& normal,
                  float* distance, bool* edge = nullptr);

/// Whether a body's face (a side of one of its atomics, which face out of it) stands with its
/// back to a walker whose middle is at centre: he stands inside what it bounds (the body came
/// over him), and it never holds him. Its way from its nearest point would point into the body,
/// and refuse every step out of it. The level's faces are met from either side.
inline bool FacesAway(const Vector& centre, const Vector& a, const Vector& normal)
{
    return Dot(Sub(centre, a), Normalised(Vector{normal.x, 0.0f, normal.z})) < -kBehindFace;
}

/// The push of a test: the way out of the face met nearest the walker. Several faces may be met
/// at once (two boxes meeting, a face cut in triangles, the end of a face behind another); the
/// nearest is the one the walker stands against, and sliding along it brings him to the next.
struct NearestContact
{
    static constexpr int32_t kMost = 8;
    float distance = 3.4028235e38f;
    Vector way = {0, 0, 0};
    /// Whether the nearest way turns round an edge (a corner's) rather than being a face's own.
    bool edge = false;
    /// The faces met, nearest kept when more are.
    float distances[kMost];
    Vector ways[kMost];
    bool edges[kMost];
    int32_t count = 0;

    void Offer(float at, const Vector& out, bool atEdge = false)
    {
        // Met as near by a face and by the end of another (a corner met along one face's normal):
        // the face holds him.
        if (at < distance || (at == distance && edge && !atEdge))
        {
            distance = at;
            way = out;
            edge = atEdge;
        }
        int32_t slot = count < kMost ? count++ : -1;
        for (int32_t i = 0; slot < 0 && i < kMost; ++i)
            if (distances[i] > at)
                slot = i;
        if (slot >= 0)
        {
            distances[slot] = at;
            ways[slot] = out;
            edges[slot] = atEdge;
        }
    }
    /// The way out of the nearest other face met whose way turns from the nearest's (the second
    /// face of a corner he stands in); zero when none.
    Vector Other() const
    {
        float best = 3.4028235e38f;
        Vector other = {0, 0, 0};
        for (int32_t i = 0; i < count; ++i)
            if (distances[i] < best && Dot(ways[i], way) < 0.996f)
            {
                best = distances[i];
                other = ways[i];
            }
        return other;
    }
};

inline Capsule SphereCapsule(const Sphere& s)
{
    return {s.centre.x, s.centre.z, s.centre.y, s.centre.y, s.radius};
}

/// How far apart two bodies' middles are where they come nearest.
inline float Apart(const Capsule& a, const Capsule& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    const float gap = std::max({0.0f, b.low - a.high, a.low - b.high});
    return std::sqrt(dx * dx + dz * dz + gap * gap);
}

inline bool Meet(const Capsule& a, const Capsule& b)
{
    return Apart(a, b) < a.radius + b.radius;
}

/// Spheres along the capsule, close enough that its side between two of them stands nearly its
/// radius out.
void SpheresAlong(const Capsule& c, Sphere* out, int32_t* count, int32_t most);

/// Another actor's body as a walker meets it: the columns of a figure (the hero's of his
/// collision distance when a script gave him one), or one sphere (a model's bounds); and the
/// sides of its movement set's atomics.
struct OtherBody
{
    FigureBody figure;
    const W3dCollisionNode* tree = nullptr;
};

/// The hero stands for his own body: his figure's columns, or one at his place up to his model's
/// top, of his collision distance when a script gave him one.
void HeroBodyOf(TsActor* hero, W3dNode* node, OtherBody* out);

/// An atomic's body seen from above: its sides (its wall-like faces: where each runs on the
/// ground, its outward normal and the heights it spans) and the heights the whole spans. Enough
/// for a box (or a box's turned copy), which is what scripts give bodies; null sides for more.
struct Piece
{
    static constexpr int32_t kMaxSides = 24;
    struct Side
    {
        float ax, az, bx, bz; ///< its ends on the ground
        float nx, nz;         ///< its outward normal
    };
    Side sides[kMaxSides];
    int32_t count = 0;
    float low = 3.4028235e38f, high = -3.4028235e38f;
    bool whole = true;
};

/// The atomic's piece, its sides in the world (whole false when it is no such body).
void PieceOf(Atomic* atomic, Piece* out);

/// Where a circle at (x, z) of the radius stands against the piece: whether its middle is inside
/// (behind every side), and its middle's distance from the nearest side and that side's point.
struct PieceContact
{
    bool inside = false;
    float distance = 3.4028235e38f;
    float nearX = 0.0f, nearZ = 0.0f;
};

PieceContact Against(const Piece& piece, float x, float z);

/// Whether the column stands in the piece: the heights meet, and its middle is inside or nearer
/// a side than its radius (less the slack).
bool StandsIn(const Piece& piece, const Capsule& c, float slack);

/// Whether the figure stands in a body walkers meet (another's but self's): one whose movement
/// volumes' sides its columns stand in.
bool FigureInBodies(const FigureBody& me, const TsActor* self);

/// The pieces of the bodies a part of him comes near: his head's reach, his reach turning over, his
/// lying figure.
struct HeadPieces
{
    static constexpr int32_t kMost = 8;
    Piece pieces[kMost];
    int32_t count = 0;

    static void OfAtomic(Atomic* atomic, void* data)
    {
        auto* self = static_cast<HeadPieces*>(data);
        if (self->count >= kMost)
            return;
        PieceOf(atomic, &self->pieces[self->count]);
        if (self->pieces[self->count].whole)
            ++self->count;
    }
};
/// How finely his head's way out from his axis is tried against the bodies.
constexpr float kHeadSpacing = 2.0f;
/// A face whose normal leans out at least this much (its flat part's length) stands upright.
constexpr float kUprightFace = 0.5f;
/// A face looking up at least this much (its normal's height) is a top; looking as much down, an
/// underside.
constexpr float kGroundFace = 0.2588190f;
/// His feet within this of the ground the ground snap finds under him: he stands on it. Off it
/// (climbing, in the air) he has no ground to be put on.
constexpr float kOnGround = 10.0f;
/// A slide slower than this (a second), or shorter than this share of the step (two degrees off
/// head-on), is none: pushed head-on into a face a walker stands still instead of inching along
/// it or backing off it. A speed, not a frame's length: at a high frame rate a frame's slide is
/// short, and a walker meeting a face a few degrees off head-on slides as he does at any other.
constexpr float kMinSlideSpeed = 1.5f;
constexpr float kMinSlideShare = 0.035f;
/// What a slide keeps clear of the face it runs along in a frame. Exactly along the face, a
/// rounding error could head the slid step into it, and the wall test counts faces a step
/// heads into: a walker grazing a face would stick on it.
constexpr float kSlideClearance = 0.01f;
/// Faces a step may be slid along in a frame.
constexpr int32_t kSlideTurns = 3;

inline float HorizontalDot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.z * b.z;
}

/// The step of a frame of the seconds along the face whose horizontal normal is n (unit): along,
/// the part into the face taken away; slid, along with the clearance added. False when what is
/// left is no slide (a head-on push, or a step that does not head into the face at all). Every rule
/// that stops a walker slides him by this.
inline bool SlideAlong(const Vector& step, const Vector& n, float seconds, Vector* slid, Vector* along)
{
    const float into = n.x * step.x + n.z * step.z;
    if (into >= 0.0f)
        return false;
    *along = {step.x - n.x * into, step.y, step.z - n.z * into};
    const float length = std::sqrt(along->x * along->x + along->z * along->z);
    if (length < kMinSlideSpeed * seconds || length < kMinSlideShare * std::sqrt(step.x * step.x + step.z * step.z))
        return false;
    *slid = {along->x + n.x * kSlideClearance, along->y, along->z + n.z * kSlideClearance};
    return true;
}
} // namespace animmove
