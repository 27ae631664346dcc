// Track evaluation: linear lookups of the three vector types, orientation keys with the
// polynomial slerp, the billboard builders in their constraint cases, and reference-point
// placement in its three modes.
#include "ktrackeval.h"

#include "kparser.h"
#include "ktrack.h"
#include "matrix.h"
#include "quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace ktrackeval_test
{
namespace
{

namespace
{
using Floats = std::vector<float>;

/// A track's key table built the way the parser appends keys.
Floats Keys(KTrackType type, const std::vector<std::pair<float, Floats>>& keys)
{
    KTrack track("T", 1, 1, type);
    for (const auto& [time, value] : keys)
        track.AppendKey(time, value.data());
    // The track dies with this function, so the caller gets a copy of its table.
    return track.keys;
}

// A lookup takes the last key at or before t and adds its slope times the time since that key.
// Before the first key there is no value to start from and the result is null.
TEST(KTrackEval, LinearKeysInterpolateAndHoldTheLastValue)
{
    const Floats scalar = Keys(kTrackScalar, {{0, {0}}, {1, {10}}});
    struct Case
    {
        float t;
        bool found;
        float value;
    };
    // The slope is (10 - 0) / 1 = 10, so t = 0.5 gives 0 + 10 * 0.5 = 5. The last key's slope is
    // 0, so t = 2 still gives 10.
    const Case cases[] = {{0.5f, true, 5}, {1, true, 10}, {2, true, 10}, {0, true, 0}, {-0.1f, false, 0}};
    for (const Case& c : cases)
    {
        const float* v = KTrackEvalScalar(c.t, scalar.data(), 2);
        ASSERT_EQ(v != nullptr, c.found) << c.t;
        if (v)
        {
            EXPECT_FLOAT_EQ(*v, c.value) << c.t;
        }
    }
    EXPECT_EQ(KTrackEvalScalar(0.5f, nullptr, 0), nullptr);

    const Floats single = Keys(kTrackScalar, {{0.25f, {7}}});
    EXPECT_EQ(*KTrackEvalScalar(0.25f, single.data(), 1), 7.0f);
    EXPECT_EQ(*KTrackEvalScalar(100.0f, single.data(), 1), 7.0f);

    const Floats vec2 = Keys(kTrackVec2, {{0, {0, 100}}, {2, {4, 0}}});
    const float* v2 = KTrackEvalVec2(1, vec2.data(), 2);
    EXPECT_EQ(Floats(v2, v2 + 2), (Floats{2, 50}));
    // At t = 3 the key at 2 rules: Z has the slope (7 - 3) / (4 - 2) = 2 and gives 3 + 2 * 1 = 5.
    const Floats vec3 = Keys(kTrackVec3, {{1, {0, 0, 0}}, {2, {1, 2, 3}}, {4, {1, 2, 7}}});
    const float* v3 = KTrackEvalVec3(3, vec3.data(), 3);
    EXPECT_EQ(Floats(v3, v3 + 3), (Floats{1, 2, 5}));

    // Equal times: the later key is selected at that time, and nothing divides by zero.
    const Floats equal = Keys(kTrackScalar, {{0, {0}}, {1, {4}}, {1, {8}}, {2, {10}}});
    EXPECT_EQ(*KTrackEvalScalar(1, equal.data(), 4), 8.0f);
    // From the later key at time 1 the slope is (10 - 8) / (2 - 1) = 2, so the result is 8 + 2 *
    // 0.5 = 9.
    EXPECT_EQ(*KTrackEvalScalar(1.5f, equal.data(), 4), 9.0f);
    EXPECT_EQ(*KTrackEvalScalar(0.5f, equal.data(), 4), 2.0f);
    // The stride of 3 covers time, value and slope, so offset 6 is the third key, the later of the
    // two at time 1.
    EXPECT_EQ(KFindKey(1, equal.data(), 4, 3), equal.data() + 6);
}

Quat Turn(float degrees, Vector axis)
{
    Quat q = {0, 0, 0, 1};
    Quat::Rotate(&q, &axis, degrees, 0);
    return q;
}

// Builds the layout of the orientation lookup by hand: the time, then x, y, z, w, with no slopes.
Floats OrientationKeys(const std::vector<std::pair<float, Quat>>& keys)
{
    Floats out;
    for (const auto& [t, q] : keys)
        out.insert(out.end(), {t, q.x, q.y, q.z, q.w});
    return out;
}

float Angle(const Quat& q)
{
    Vector axis;
    float degrees = 0;
    Quat copy = q;
    Quat::GetRotation(&copy, &axis, &degrees);
    return degrees;
}

TEST(KTrackEval, OrientationKeysSlerpBetweenTheKeysAroundT)
{
    const Floats keys = OrientationKeys({{0, Turn(0, {0, 1, 0})}, {1, Turn(180, {0, 1, 0})}});
    EXPECT_EQ(KTrackEvalOrientation(-0.1f, keys.data(), 2), nullptr);
    const Quat* half = KTrackEvalOrientation(0.5f, keys.data(), 2);
    ASSERT_NE(half, nullptr);
    EXPECT_NEAR(Angle(*half), 90.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(half->y), std::sqrt(0.5f), 1e-5f);
    for (float t : {1.0f, 3.0f})
    {
        const Quat* end = KTrackEvalOrientation(t, keys.data(), 2);
        ASSERT_NE(end, nullptr);
        EXPECT_NEAR(Angle(*end), 180.0f, 1e-3f) << t;
    }

    // The polynomial sine against the library's, over random pairs of rotations: within 1e-5
    // of the slerp over the same prepared angle, and within 5e-5 of an exact double slerp
    // (the prepared angle comes from a single-precision arc cosine).
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int32_t i = 0; i < 200; ++i)
    {
        // Adding 1.5 keeps one component at 0.5 or more, so a random axis cannot have length 0.
        Quat a = Turn(unit(random) * 180, {unit(random), unit(random), unit(random) + 1.5f});
        Quat b = Turn(unit(random) * 180, {unit(random) + 1.5f, unit(random), unit(random)});
        const float f = (unit(random) + 1) * 0.5f;
        const Floats pair = OrientationKeys({{0, a}, {1, b}});
        const Quat* got = KTrackEvalOrientation(f, pair.data(), 2);
        ASSERT_NE(got, nullptr);
        QuatSlerpCache cache;
        QuatSlerpCache::Setup(&a, &b, &cache);
        double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
        // A quaternion and its negative are the same rotation. With a negative dot product the
        // blend would go the long way round, so b is negated before the reference weights are
        // applied.
        if (dot < 0)
        {
            b = {-b.x, -b.y, -b.z, -b.w};
            dot = -dot;
        }
        // The cached angle isolates the error of the polynomial sine; the arc cosine in double
        // adds the error of the angle itself. Rounding can push the dot product above 1, where
        // acos gives no number, hence the min.
        for (const double omega : {double(cache.omega), std::acos(std::min(1.0, dot))})
        {
            const double tolerance = omega == double(cache.omega) ? 1e-5 : 5e-5;
            double wa = 1 - f, wb = f;
            // For nearly equal rotations sin(omega) comes close to 0 and would be a poor divisor,
            // so linear weights serve as the reference.
            if (!cache.nearlyEqual)
            {
                // Keys a half turn apart about one axis have a dot product of 0 and omega at 90
                // degrees; at f = 0.5 both weights are then sin(45) / sin(90), about 0.7071.
                wa = std::sin((1 - f) * omega) / std::sin(omega);
                wb = std::sin(f * omega) / std::sin(omega);
            }
            EXPECT_NEAR(got->x, wa * a.x + wb * b.x, tolerance) << i;
            EXPECT_NEAR(got->y, wa * a.y + wb * b.y, tolerance) << i;
            EXPECT_NEAR(got->z, wa * a.z + wb * b.z, tolerance) << i;
            EXPECT_NEAR(got->w, wa * a.w + wb * b.w, tolerance) << i;
        }
    }
}

void ExpectRow(const Vector& v, Vector e, const char* what)
{
    EXPECT_NEAR(v.x, e.x, 1e-5f) << what;
    EXPECT_NEAR(v.y, e.y, 1e-5f) << what;
    EXPECT_NEAR(v.z, e.z, 1e-5f) << what;
}

Matrix Camera()
{
    Matrix camera{};
    camera.right = {1, 0, 0};
    camera.up = {0, 1, 0};
    camera.at = {0, 0, 1};
    camera.pos = {0, 0, -10};
    return camera;
}

TEST(KTrackEval, BillboardsInTheirFourConstraintCases)
{
    const Matrix camera = Camera();
    const Vector up = {0, 1, 0}, right = {1, 0, 0};
    struct Case
    {
        const Vector* up;
        const Vector* right;
        Vector r, u, a;
    };
    // A null pointer leaves that direction free. In the first three cases right x up is the
    // opposite of at; with both constraints (1, 0, 0) x (0, 1, 0) = (0, 0, 1) is the at row
    // itself.
    const Case facingPlane[] = {
        {nullptr, nullptr, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {nullptr, &right, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {&up, nullptr, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {&up, &right, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : facingPlane)
    {
        Matrix m{};
        KBillboardCamera(&m, &camera, c.up, c.right);
        ExpectRow(m.right, c.r, "camera right");
        ExpectRow(m.up, c.u, "camera up");
        ExpectRow(m.at, c.a, "camera at");
    }

    // Facing the camera position from a particle beside the axis: the at row points from the
    // camera to the particle. With one constraint the at row stays as it was; with both the
    // whole matrix does.
    const Vector beside = {10, 0, 0};
    Matrix m{};
    KBillboardViewpoint(&m, &camera, &beside, nullptr, nullptr);
    // From the camera at (0, 0, -10) to the particle the difference is (10, 0, 10), which at
    // length 1 is (s, 0, s). The right row is square to it: s * s - s * s = 0.
    const float s = std::sqrt(0.5f);
    ExpectRow(m.at, {s, 0, s}, "viewpoint at");
    ExpectRow(m.right, {s, 0, -s}, "viewpoint right");
    ExpectRow(m.up, {0, 1, 0}, "viewpoint up");

    const Vector origin = {0, 0, 0};
    // A row of sevens cannot be a unit vector, so a row that still holds them was left unwritten.
    const Vector marker = {7, 7, 7};
    struct OneCase
    {
        const Vector* up;
        const Vector* right;
        Vector r, u;
    };
    const OneCase partial[] = {
        {nullptr, &right, {1, 0, 0}, {0, 1, 0}},
        {&up, nullptr, {1, 0, 0}, {0, 1, 0}},
        {&up, &right, marker, marker},
    };
    for (const OneCase& c : partial)
    {
        Matrix v{};
        v.right = v.up = v.at = marker;
        KBillboardViewpoint(&v, &camera, &origin, c.up, c.right);
        ExpectRow(v.right, c.r, "viewpoint right");
        ExpectRow(v.up, c.u, "viewpoint up");
        ExpectRow(v.at, marker, "viewpoint at kept");
    }
}

/// The particle generator, written out independently.
float Draw(uint32_t& x)
{
    // The unsigned arithmetic wraps modulo 2^32, and the caller's seed moves on one step a call.
    x = x * 196314165u + 907633515u;
    // The state is scaled to run from -1 up to 1: 2147483648 gives 0.5 * 2 - 1 = 0.
    return float(double(x) / 4294967296.0 * 2.0 - 1.0);
}

TEST(KTrackEval, ReferencePointsInTheThreeModes)
{
    const float axis[3] = {0, 1, 0};
    const float biasAxis[3] = {0.5f, 0.25f, 0.5f};
    const float velocity[3] = {10, 0, 0};
    // +Y lands on the RP direction whatever the spin (the spin's table sines and the
    // normalisation of its axis cost a few 1e-5).
    const float offset[3] = {0, 2, 0};
    // Each mode restarts from this seed, and the test's own draws replay the emitter's from it;
    // equal seeds afterwards show that both drew equally often.
    const uint32_t start = 12345;

    {
        uint32_t seed = start;
        KRpParticle particle{};
        KRpEmit(kRpWorldOriented, axis, 30, biasAxis, 10, &seed, &particle);
        EXPECT_EQ(seed, start) << "world orientation draws nothing";
        float point[3] = {1, 1, 1}, position[3];
        // The point moves first, (1, 1, 1) + (10, 0, 0) * 0.5 = (6, 1, 1), and the offset is then
        // added unturned, which gives (6, 3, 1).
        KRpUpdate(kRpWorldOriented, &particle, point, velocity, 0.5f, offset, position);
        EXPECT_EQ(Floats(point, point + 3), (Floats{6, 1, 1}));
        EXPECT_EQ(Floats(position, position + 3), (Floats{6, 3, 1}));
    }
    {
        uint32_t seed = start, expected = start;
        Floats drawn(3);
        for (int32_t i = 0; i < 3; ++i)
            drawn[i] = axis[i] + Draw(expected) * biasAxis[i];
        Draw(expected); // the angle
        KRpParticle particle{};
        KRpEmit(kRpSelfOriented, axis, 30, biasAxis, 10, &seed, &particle);
        EXPECT_EQ(seed, expected) << "x, y, z, then the angle";
        const float length = std::sqrt(drawn[0] * drawn[0] + drawn[1] * drawn[1] + drawn[2] * drawn[2]);
        float point[3] = {0, 0, 0}, position[3];
        KRpUpdate(kRpSelfOriented, &particle, point, velocity, 0.1f, offset, position);
        // The offset comes out along the drawn direction with its length of 2 kept, so the drawn
        // vector is divided by its own length.
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_NEAR(position[i], point[i] + 2 * drawn[size_t(i)] / length, 1e-4f) << i;
        EXPECT_FLOAT_EQ(point[0], 1.0f);
    }
    {
        uint32_t seed = start, expected = start;
        Floats kept(3);
        // The RP axis does not enter in this mode: emission keeps the scaled draws alone, and the
        // update adds them to the unit velocity.
        for (int32_t i = 0; i < 3; ++i)
            kept[i] = biasAxis[i] * Draw(expected);
        const float angle = 30 + Draw(expected) * 10;
        KRpParticle particle{};
        KRpEmit(kRpSpeedOriented, axis, 30, biasAxis, 10, &seed, &particle);
        EXPECT_EQ(Floats(particle.axis, particle.axis + 3), kept);
        EXPECT_EQ(particle.angle, angle);
        const Floats direction = {1 + kept[0], kept[1], kept[2]}; // the unit velocity plus the kept axis
        const float length =
            std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        float point[3] = {0, 0, 0}, position[3];
        // With a step of 0 the point stays at the origin, so the position is the turned offset
        // alone.
        KRpUpdate(kRpSpeedOriented, &particle, point, velocity, 0, offset, position);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_NEAR(position[i], 2 * direction[size_t(i)] / length, 1e-4f) << i;
    }
}

} // namespace

} // namespace
} // namespace ktrackeval_test
