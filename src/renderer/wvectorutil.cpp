// Vector and frame utilities.
#include "wvectorutil.h"

#include "frame.h"
#include "matrix.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegreesPerRadian = 180.0f / kPi;

Vector Add(const Vector& a, const Vector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector Scale(const Vector& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

Vector Cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Length(const Vector& v)
{
    return std::sqrt(Dot(v, v));
}

// A zero vector stays zero (no error is reported).
Vector Normalised(const Vector& v)
{
    float length = Length(v);
    return length > 0.0f ? Vector{v.x / length, v.y / length, v.z / length} : Vector{0.0f, 0.0f, 0.0f};
}

// The at, up and right rows for a direction and an up reference, in the same space. A
// reference parallel to the direction takes the fallback reference instead, so right never
// comes from a zero cross product.
void LookRows(const Vector& direction, const Vector& up, const Vector& fallbackUp, Matrix* matrix)
{
    Vector at = Normalised(direction);
    Vector right = Cross(up, at);
    // With a unit up this length is the sine of the angle between up and at. For at and up both
    // (0, 1, 0) it is 0; the fallback (0, 0, 1) then gives right (-1, 0, 0) and up (0, 0, 1).
    if (Length(right) < kVectorNoDirection)
        right = Cross(fallbackUp, at);
    right = Normalised(right);
    matrix->at = at;
    matrix->right = right;
    // Both factors are unit length and perpendicular, so this row needs no normalising. The
    // position row is not touched.
    matrix->up = Cross(at, right);
}
} // namespace

float VectorDistance(const Vector* a, const Vector* b)
{
    return Length(Sub(*a, *b));
}

float VectorAngle(const Vector* a, const Vector* b, Vector* axis)
{
    Vector na = Normalised(*a);
    Vector nb = Normalised(*b);
    Vector cross = Cross(na, nb);
    float sine = Length(cross);
    // atan2 of sine and cosine gives 0 to 180 degrees, stays accurate near both ends where acos
    // does not, and yields 0 for a zero vector. The side of the turn is only in the axis: (1, 0,
    // 0) to (0, 0, 1) is 90 about (0, -1, 0).
    float angle = std::atan2(sine, Dot(na, nb)) * kDegreesPerRadian;
    if (axis)
    {
        // The axis is not unit length: its length is the sine. For parallel vectors the cross
        // product has no direction, so the branches below build a perpendicular to a from its
        // larger components; a zero a ends with a zero axis.
        if (sine >= kVectorNoDirection)
            *axis = cross;
        else if (std::fabs(na.y) > kVectorNoDirection || std::fabs(na.z) > kVectorNoDirection)
            *axis = {0.0f, -na.z, na.y};
        else if (std::fabs(na.x) > kVectorNoDirection)
            *axis = {na.z, 0.0f, -na.x};
        else
            *axis = {-na.y, na.x, 0.0f};
    }
    return angle;
}

float VectorPlanarAngle(const Vector* a, const Vector* b, Vector* axis)
{
    Vector fa = {a->x, 0.0f, a->z};
    Vector fb = {b->x, 0.0f, b->z};
    auto flat = [](const Vector& v)
    { return std::fabs(v.x) <= kVectorNoDirection && std::fabs(v.z) <= kVectorNoDirection; };
    // If either vector has no horizontal part there is no heading to compare, so the result is 0
    // about the vertical.
    if (flat(fa) || flat(fb))
    {
        if (axis)
            *axis = {0.0f, 1.0f, 0.0f};
        return 0.0f;
    }
    Vector turn;
    float angle = VectorAngle(&fa, &fb, &turn);
    // Parallel directions give a horizontal perpendicular: any vertical axis does then.
    if (std::fabs(turn.x) > kVectorNoDirection || std::fabs(turn.z) > kVectorNoDirection)
        turn = {0.0f, 1.0f, 0.0f};
    // The axis is made to point up and the side moves into the sign of the angle: 90 about (0, -1,
    // 0) becomes -90 about (0, 1, 0).
    if (turn.y < 0.0f)
    {
        turn.y = -turn.y;
        angle = -angle;
    }
    if (axis)
        *axis = turn;
    return angle;
}

float PointPlanarAngle(const Vector* p, const Vector* a, const Vector* b, Vector* axis)
{
    Vector pa = Sub(*a, *p);
    Vector pb = Sub(*b, *p);
    return VectorPlanarAngle(&pa, &pb, axis);
}

float HeadingFromVector(const Vector* v)
{
    float heading;
    // acos returns NaN outside -1 to 1, which rounding can reach for a unit vector. v is not
    // normalised here, so its x and z should form a unit vector.
    if (v->x > 1.0f)
        heading = 0.0f;
    else if (v->x < -1.0f)
        heading = kPi;
    else
        heading = std::acos(v->x);
    // acos covers only 0 to pi, and the sign of z picks the other half: (0, 0, -1) gives pi/2,
    // then 3pi/2. The result is in radians, unlike the degrees of VectorAngle.
    return v->z < 0.0f ? 2.0f * kPi - heading : heading;
}

Vector VectorFromHeading(float angle)
{
    // The inverse of HeadingFromVector: 0 is +x and pi/2 is +z.
    return {std::cos(angle), 0.0f, std::sin(angle)};
}

float AngleWrapTowards(float reference, float angle)
{
    // A remainder, not a loop of whole turns: a huge angle would take for ever, and one
    // past float precision would never move.
    if (!std::isfinite(angle) || !std::isfinite(reference))
        return angle;
    double turn = 2.0 * double(kPi);
    // The offset lies within half a turn either way. For reference 6.2 and angle 0.1 the
    // difference -6.1 becomes about 0.183, so the result is about 6.383.
    double offset = std::remainder(double(angle) - double(reference), turn);
    return float(double(reference) + offset);
}

float BlendByFrameTime(float a, float b, float rate, float dt)
{
    // rate is a percentage per sixtieth of a second: rate 10 moves a tenth of the way in 1/60 s
    // and a fifth in 1/30 s. The clamp below keeps a long frame from overshooting b and a negative
    // dt from moving away from it.
    float t = dt / (1.0f / 60.0f) * rate * 0.01f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + t * (b - a);
}

void BlendVectorByFrameTime(const Vector* a, const Vector* b, float rate, float dt, Vector* out)
{
    *out = {BlendByFrameTime(a->x, b->x, rate, dt), BlendByFrameTime(a->y, b->y, rate, dt),
            BlendByFrameTime(a->z, b->z, rate, dt)};
}

// By the Voronoi regions of the corners, then of the edges, then the face.
Vector TriangleNearestPoint(const Vector* point, const Vector* corner0, const Vector* corner1, const Vector* corner2)
{
    const Vector &p = *point, &a = *corner0, &b = *corner1, &c = *corner2;
    const Vector ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const Vector bp = Sub(p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    // vc, vb and va are the unscaled weights of c, b and a; one at or below zero puts the point on
    // or beyond the opposite edge.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return Add(a, Scale(ab, d1 / (d1 - d3)));
    // In the edge case above, d1 - d3 is the squared length of ab. With a at the origin, b (4, 0,
    // 0), c (0, 0, 4) and the point (1, 0, -2), d1 is 4 and d3 is -12, so the fraction is 0.25 and
    // the result (1, 0, 0).
    const Vector cp = Sub(p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return Add(a, Scale(ac, d2 / (d2 - d6)));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return Add(b, Scale(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    const float denominator = va + vb + vc;
    // The sum is zero for corners on one line, where the divisions below would fail; the negated
    // test catches NaN too.
    if (!(std::fabs(denominator) > 0.0f))
        return a;
    return Add(a, Add(Scale(ab, vb / denominator), Scale(ac, vc / denominator)));
}

void FrameSetWorldMatrix(Frame* frame, const Matrix* matrix)
{
    if (frame->parent)
    {
        Matrix inverse;
        // World is modelling times the parent's world matrix, so modelling is the wanted matrix
        // times the parent's inverse, in that order.
        Matrix::Invert(&inverse, Frame::GetWorldMatrix(frame->parent));
        Matrix product;
        Matrix::Multiply(&product, matrix, &inverse);
        // The product keeps the factors' common flags; the rows are new.
        frame->modelling = product;
    }
    else
        frame->modelling = *matrix;
    Frame::UpdateObjects(frame);
}

void FrameLookAlong(Frame* frame, const Vector* direction)
{
    if (Length(*direction) < kVectorNoDirection)
        return;
    Vector at = Normalised(*direction);
    Vector up = {0.0f, 1.0f, 0.0f};
    Vector fallbackUp = {0.0f, 0.0f, 1.0f};
    if (frame->parent)
    {
        Matrix inverse;
        Matrix::Invert(&inverse, Frame::GetWorldMatrix(frame->parent));
        // The modelling rows are relative to the parent, so the direction and both references are
        // taken into its space.
        Vector::TransformVector(&at, &at, &inverse);
        Vector::TransformVector(&up, &up, &inverse);
        Vector::TransformVector(&fallbackUp, &fallbackUp, &inverse);
        // A scaled parent changes the lengths, and the parallel test in LookRows needs unit
        // references.
        at = Normalised(at);
        up = Normalised(up);
        fallbackUp = Normalised(fallbackUp);
    }
    LookRows(at, up, fallbackUp, &frame->modelling);
    // Rows written directly: the identity bit must not survive.
    Matrix::Update(&frame->modelling);
    Frame::UpdateObjects(frame);
}

void MatrixLookAlong(Matrix* matrix, const Vector* direction)
{
    if (Length(*direction) < kVectorNoDirection)
        return;
    LookRows(*direction, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, matrix);
    Matrix::Update(matrix);
}

void FrameFaceDirectionPlanar(Frame* frame, const Vector* direction)
{
    Vector flat = {direction->x, 0.0f, direction->z};
    if (std::fabs(flat.x) <= kVectorNoDirection && std::fabs(flat.z) <= kVectorNoDirection)
        return;
    const Matrix* world = Frame::GetWorldMatrix(frame);
    Vector at = {world->at.x, 0.0f, world->at.z};
    Vector axis;
    // The angle is never negative here; the axis carries the side. Facing (0, 0, 1) with target
    // (1, 0, 0) gives 90 about (0, 1, 0).
    float angle = VectorAngle(&at, &flat, &axis);
    Matrix inverse;
    Matrix::Invert(&inverse, world);
    // The axis was found in world space, but a pre-concatenated rotation acts in the frame's own
    // space.
    Vector::TransformVector(&axis, &axis, &inverse);
    Frame::Rotate(frame, &axis, angle, kCombinePreConcat);
}
