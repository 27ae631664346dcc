// The vector and frame utilities: planar angles and their sign, headings, wrapping, blending
// by frame time, a triangle's nearest point, and frames turned to look along a direction or
// given a world matrix.
#include "frame.h"
#include "matrix.h"
#include "scene_fixture.h"
#include "wvectorutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace renderertest
{
namespace
{

constexpr float kPi = std::numbers::pi_v<float>;

// Absolute tolerance of 1e-4 per component. The checks are non-fatal, so a wrong vector reports
// its wrong components together, labelled with what.
void ExpectVector(const Vector& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Six dot products stand for the whole test: three unit lengths and three right angles. Handedness
// and position are not covered, so callers compare those on their own.
void ExpectOrthonormal(const Matrix& m)
{
    EXPECT_NEAR(Dot(m.right, m.right), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(m.up, m.up), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(m.at, m.at), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(m.right, m.up), 0.0f, 1e-4f);
    EXPECT_NEAR(Dot(m.right, m.at), 0.0f, 1e-4f);
    EXPECT_NEAR(Dot(m.up, m.at), 0.0f, 1e-4f);
}

TEST(VectorUtil, PlanarAngleIgnoresHeightsAndIsSigned)
{
    // Flattened, a is (1,0,0) and b is (0,0,1). Their cross product is (0,-1,0), which points
    // down, so the axis is flipped to (0,1,0) and the angle takes the minus sign instead: -90.
    // Swapping the arguments gives the same axis and +90.
    Vector a = {1, 5, 0}, b = {0, -3, 1}, axis;
    EXPECT_NEAR(VectorPlanarAngle(&a, &b, &axis), -90.0f, 1e-4f) << "(1,0,0) x (0,0,1) points down";
    ExpectVector(axis, 0, 1, 0, "the axis is turned up");
    EXPECT_NEAR(VectorPlanarAngle(&b, &a, &axis), 90.0f, 1e-4f);
    ExpectVector(axis, 0, 1, 0, "swapped");

    // Without its height this vector is zero, so there is no angle to measure: the result is
    // exactly 0, and a null axis is accepted.
    Vector up = {0, 7, 0};
    EXPECT_EQ(VectorPlanarAngle(&a, &up, nullptr), 0.0f) << "no horizontal direction";
    // Seen from p, the two points lie at (1,9,0) and (0,-2,1), which flatten to the same pair as a
    // and b above, hence -90 again.
    Vector p = {1, 0, 1}, pa = {2, 9, 1}, pb = {1, -2, 2};
    EXPECT_NEAR(PointPlanarAngle(&p, &pa, &pb, nullptr), -90.0f, 1e-4f);
}

// At 0 and at 180 degrees the cross product is zero and gives no axis, so a perpendicular built
// from the first vector takes its place. The axis comes back with unit length: {0,2,0} gives
// (0,0,2), returned as (0,0,1).
TEST(VectorUtil, AngleOfParallelVectorsGivesAPerpendicularAxis)
{
    const struct
    {
        Vector a, b;
        float angle;
        Vector axis;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 90.0f, {0, 0, 1}},
        {{0, 2, 0}, {0, 3, 0}, 0.0f, {0, 0, 1}},     // a.y set: (0, -a.z, a.y)
        {{2, 0, 0}, {-1, 0, 0}, 180.0f, {0, 0, -1}}, // only a.x: (a.z, 0, -a.x)
    };
    for (const auto& c : cases)
    {
        Vector axis;
        EXPECT_NEAR(VectorAngle(&c.a, &c.b, &axis), c.angle, 1e-3f);
        ExpectVector(axis, c.axis.x, c.axis.y, c.axis.z, "axis");
    }
}

TEST(VectorUtil, HeadingsWrappingAndBlending)
{
    // Headings run from +x towards +z in radians and stay positive, so (0,0,-1) is 3pi/2 and not
    // -pi/2. The vectors with x of 1.5 and -1.5 lie outside the domain of an arc cosine, which
    // would give NaN; they must count as 1 and -1.
    Vector back = {0, 0, -1}, right = {1, 0, 0}, beyond = {1.5f, 0, 0}, below = {-1.5f, 0, 0};
    EXPECT_NEAR(HeadingFromVector(&back), 3.0f * kPi / 2.0f, 1e-5f);
    EXPECT_EQ(HeadingFromVector(&right), 0.0f);
    EXPECT_EQ(HeadingFromVector(&beyond), 0.0f);
    EXPECT_NEAR(HeadingFromVector(&below), kPi, 1e-6f);
    Vector v = VectorFromHeading(kPi / 2.0f);
    ExpectVector(v, 0, 0, 1, "heading pi/2");

    // Whole turns are added to the second angle until it lies within pi of the first. 7 is too far
    // from 0, so one turn comes off, leaving about 0.717. From 10, the angle 0 needs two turns:
    // 4pi is 2.57 away, while 2pi would still be 3.72 away.
    EXPECT_NEAR(AngleWrapTowards(0.0f, 7.0f), 7.0f - 2.0f * kPi, 1e-5f);
    EXPECT_NEAR(AngleWrapTowards(10.0f, 0.0f), 4.0f * kPi, 1e-4f);
    // Far angles wrap by a remainder (a loop of whole turns never ends there); non-finite
    // angles pass through.
    for (float far : {1e9f, -1e9f, 123456789.0f})
    {
        float wrapped = AngleWrapTowards(0.0f, far);
        EXPECT_LE(std::fabs(wrapped), kPi + 1e-5f) << far;
        // The difference must be a whole number of turns. It is taken in double, as floats near
        // 1e9 are 64 apart. The turn is built from the float pi on purpose: it differs from the
        // exact turn by about 1.7e-7, which over 1.6e8 turns would add up to more than 20 radians.
        EXPECT_NEAR(std::remainder(double(far) - double(wrapped), 2.0 * double(kPi)), 0.0, 1e-3) << far;
    }
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(AngleWrapTowards(0.0f, inf), inf);
    EXPECT_EQ(AngleWrapTowards(0.0f, -inf), -inf);
    // NaN compares unequal to itself, so this case cannot use EXPECT_EQ as the infinities do.
    EXPECT_TRUE(std::isnan(AngleWrapTowards(1.0f, std::numeric_limits<float>::quiet_NaN())));

    // The rate is the percentage of the gap closed per sixtieth of a second. Rate 50 over 1/120 s
    // closes 0.5 * 0.5 = 0.25 of it, so 0 moves to 2.5. Over a full second the share would be 30,
    // and the clamp stops it at 1.
    EXPECT_NEAR(BlendByFrameTime(0.0f, 10.0f, 50.0f, 1.0f / 120.0f), 2.5f, 1e-5f);
    EXPECT_EQ(BlendByFrameTime(0.0f, 10.0f, 50.0f, 1.0f), 10.0f) << "clamped at the target";
    EXPECT_EQ(BlendByFrameTime(0.0f, 10.0f, 100.0f, 1.0f / 60.0f), 10.0f) << "rate 100 arrives in one frame";
    Vector from = {0, 0, 0}, to = {10, -10, 4}, out;
    BlendVectorByFrameTime(&from, &to, 50.0f, 1.0f / 120.0f, &out);
    ExpectVector(out, 2.5f, -2.5f, 1.0f, "per component");
}

TEST(VectorUtil, TriangleNearestPointOverEveryRegion)
{
    // A right triangle in the plane y = 0 with legs of 4, so nearest points can be worked out by
    // hand. For {3,1,3} the foot on the slanted edge x + z = 4 is (2,0,2).
    const Vector a = {0, 0, 0}, b = {4, 0, 0}, c = {0, 0, 4};
    const struct
    {
        Vector p, nearest;
        const char* what;
    } cases[] = {
        {{-1, 3, -1}, a, "beyond corner a"},        {{6, -2, -1}, b, "beyond corner b"},
        {{-1, 1, 7}, c, "beyond corner c"},         {{2, 5, -3}, {2, 0, 0}, "beyond edge ab"},
        {{-2, -5, 1}, {0, 0, 1}, "beyond edge ac"}, {{3, 1, 3}, {2, 0, 2}, "beyond edge bc"},
        {{1, 7, 1}, {1, 0, 1}, "over the face"},    {{1, -7, 2}, {1, 0, 2}, "under the face"},
    };
    for (const auto& k : cases)
        ExpectVector(TriangleNearestPoint(&k.p, &a, &b, &c), k.nearest.x, k.nearest.y, k.nearest.z, k.what);

    // Collinear corners: the nearest point of the segment they span.
    const Vector m = {2, 0, 0}, above = {1, 3, 0};
    // These corners span no area and have no normal, so a division by the area would fail here.
    // The answer has to come from the edges: (1,3,0) drops to (1,0,0).
    ExpectVector(TriangleNearestPoint(&above, &a, &b, &m), 1, 0, 0, "collinear");

    // Triangles and points drawn by seed: what comes back lies on the triangle and is no farther
    // than any point of a fine grid over it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    // Braced initialisers are evaluated from left to right, so x, y and z take their numbers from
    // the generator in a fixed order.
    auto draw = [&] { return Vector{coordinate(random), coordinate(random), coordinate(random)}; };
    constexpr int kGrid = 40;
    for (int i = 0; i < 100; ++i)
    {
        const Vector ta = draw(), tb = draw(), tc = draw(), p = draw();
        const Vector r = TriangleNearestPoint(&p, &ta, &tb, &tc);
        const Vector ab = {tb.x - ta.x, tb.y - ta.y, tb.z - ta.z}, ac = {tc.x - ta.x, tc.y - ta.y, tc.z - ta.z};
        const Vector ar = {r.x - ta.x, r.y - ta.y, r.z - ta.z};
        // Solves ar = s * ab + t * ac through the 2 x 2 system of dot products. The point is
        // inside the triangle when s and t are not negative and their sum is at most 1.
        const double aa = Dot(ab, ab), ad = Dot(ab, ac), dd = Dot(ac, ac), det = aa * dd - ad * ad;
        const double s = (dd * Dot(ar, ab) - ad * Dot(ar, ac)) / det, t = (aa * Dot(ar, ac) - ad * Dot(ar, ab)) / det;
        EXPECT_GE(s, -1e-3) << i;
        EXPECT_GE(t, -1e-3) << i;
        EXPECT_LE(s + t, 1.0 + 1e-3) << i;
        // s and t ignore the part of r that stands off the plane, so the point is rebuilt from
        // them and compared with r itself.
        const Vector back = {ta.x + ab.x * float(s) + ac.x * float(t), ta.y + ab.y * float(s) + ac.y * float(t),
                             ta.z + ab.z * float(s) + ac.z * float(t)};
        EXPECT_LT(VectorDistance(&back, &r), 1e-2f) << i << ": off the triangle's plane";
        const float found = VectorDistance(&p, &r);
        // The bound u + v <= kGrid keeps the samples inside the triangle, 861 of them. The check
        // is fatal, so a bad triangle stops the test instead of reporting hundreds of grid points.
        for (int u = 0; u <= kGrid; ++u)
            for (int v = 0; u + v <= kGrid; ++v)
            {
                const float fu = float(u) / kGrid, fv = float(v) / kGrid;
                const Vector g = {ta.x + ab.x * fu + ac.x * fv, ta.y + ab.y * fu + ac.y * fv,
                                  ta.z + ab.z * fu + ac.z * fv};
                ASSERT_LE(found, VectorDistance(&p, &g) + 1e-2f) << i << ": grid point " << u << "," << v;
            }
    }
}

using FrameUtil = SceneTest;

TEST_F(FrameUtil, LookAlongAnyDirectionGivesAnOrthonormalFrame)
{
    Frame* parent = Frame::Create();
    Frame* frame = Frame::Create();
    Vector turn = {0, 1, 0};
    // The parent is turned a quarter about y so that world and local axes differ. A world
    // direction written straight into the child's own matrix would then show up as a wrong at
    // vector.
    Frame::Rotate(parent, &turn, 90.0f, kCombineReplace);
    Frame::AddChild(parent, frame);
    Vector position = {3, 4, 5};
    Frame::Translate(frame, &position, kCombineReplace);

    // Along the world up the up reference is parallel to the direction: another one is taken.
    const Vector directions[] = {{0, 0, 2}, {1, 1, 0}, {0, 5, 0}, {0, -3, 0}};
    for (const Vector& direction : directions)
    {
        FrameLookAlong(frame, &direction);
        const Matrix* world = Frame::GetWorldMatrix(frame);
        ExpectOrthonormal(*world);
        float length = std::sqrt(Dot(direction, direction));
        ExpectVector(world->at, direction.x / length, direction.y / length, direction.z / length, "at in world");
        // Read from the frame's own matrix, because the parent's turn changes where this offset
        // ends up in the world.
        ExpectVector(frame->modelling.pos, 3, 4, 5, "position kept");
        if (direction.y == 0.0f)
        {
            EXPECT_GT(world->up.y, 0.0f) << "up leans to the world up";
        }
    }
    // A length of 0.0001 counts as no direction. Normalizing so short a vector would turn noise
    // into a heading, so the frame keeps its axes.
    Vector none = {0, 0.0001f, 0};
    Matrix before = frame->modelling;
    FrameLookAlong(frame, &none);
    ExpectVector(frame->modelling.at, before.at.x, before.at.y, before.at.z, "no direction: nothing");

    Matrix bare;
    Vector along = {0, 0, -4};
    // The matrix starts marked as identity, a mark that is no longer true once the axes are
    // turned; the type bits must therefore be clear afterwards.
    bare.flags = kMatrixIdentity | kMatrixOrthonormal;
    bare.pos = {0, 0, 0};
    MatrixLookAlong(&bare, &along);
    ExpectVector(bare.at, 0, 0, -1, "bare at");
    ExpectVector(bare.right, -1, 0, 0, "bare right = up x at");
    EXPECT_EQ(bare.flags & kMatrixTypeMask, 0u);

    // The child is unlinked first, so neither frame is left pointing at a destroyed one.
    Frame::RemoveChild(frame);
    Frame::Destroy(frame);
    Frame::Destroy(parent);
}

TEST_F(FrameUtil, SetWorldMatrixAndFacePlanar)
{
    Frame* parent = Frame::Create();
    Frame* frame = Frame::Create();
    Vector offset = {10, 0, 0};
    Frame::Translate(parent, &offset, kCombineReplace);
    Frame::AddChild(parent, frame);

    // A copy, so the parent's matrix stays as it is; it also supplies axes and flags that belong
    // together before the position is replaced.
    Matrix wanted = *Frame::GetWorldMatrix(parent);
    wanted.pos = {1, 2, 3};
    FrameSetWorldMatrix(frame, &wanted);
    ExpectVector(Frame::GetWorldMatrix(frame)->pos, 1, 2, 3, "world position under a parent");
    // The parent is shifted by (10,0,0) and not turned, so the local position is the difference: 1
    // - 10 = -9, with y and z unchanged.
    ExpectVector(frame->modelling.pos, -9, 2, 3, "modelling relative to the parent");

    // A direction, not a point. Its height of 7 is dropped, which leaves (-1,0,0); with the 7
    // kept, at.x would be close to -0.14.
    Vector target = {-1, 7, 0};
    FrameFaceDirectionPlanar(frame, &target);
    const Matrix* world = Frame::GetWorldMatrix(frame);
    EXPECT_NEAR(world->at.x, -1.0f, 1e-4f);
    EXPECT_NEAR(world->at.z, 0.0f, 1e-4f);
    ExpectVector(world->pos, 1, 2, 3, "turned in place");
    ExpectOrthonormal(*world);

    Frame::RemoveChild(frame);
    Frame::Destroy(frame);
    Frame::Destroy(parent);
}

} // namespace
} // namespace renderertest
