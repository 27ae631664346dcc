// Tests of the vector module: table square roots, normalisation, the transform routines
// against the generic ones, their choice from the processor's features, and the
// floating-point control word.
#include "cpufeature.h"
#include "error.h"
#include "fpu.h"
#include "mathsqrt.h"
#include "matrix.h"
#include "testdevice.h"
#include "vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vector_test
{
namespace
{

namespace
{

// Compares the table roots with exact values and error bounds, the transform and multiply variants
// with the generic routines bit for bit, and the installed routines and control word with what
// each processor feature set calls for. Seeded samples go through every variant and UlpDistance
// reduces the differences to one worst value. The error checks depend on a read emptying the
// stored error, so each read covers only the calls since the one before. The installed routines
// and the control word outlive a single call, so tests that change the control word compare it
// with a value saved beforehand.
int32_t TakeError()
{
    Error e;
    Error::Get(&e);
    return e.code;
}

// Distance in units in the last place between two finite reals.
int64_t UlpDistance(float a, float b)
{
    // Maps the bit pattern to an integer that grows with the real value. Negative floats have
    // patterns that run backwards, so they are reflected: -0.0f (INT32_MIN) becomes 0, the same as
    // +0.0f, and the smallest negative denormal becomes -1, two steps from the smallest positive
    // one. The 64-bit type keeps the difference of two far-apart values from overflowing.
    auto ordered = [](float f)
    {
        int32_t i = std::bit_cast<int32_t>(f);
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

class Vectors : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        StartEngine();
    }
};

// ---- Square roots ---------------------------------------------------------------------------

TEST_F(Vectors, TableRootsAreExactOnTablePoints)
{
    // Compared with EXPECT_EQ, not a tolerance, so these inputs must come out exact. The last row
    // fixes the convention that the inverse root of 0 is 0, not infinity.
    struct Case
    {
        float value, sqrt, invSqrt;
    } cases[] = {
        {4.0f, 2.0f, 0.5f},        {2.0f, 1.4142135f, 0.70710677f}, {0.25f, 0.5f, 2.0f}, {1.0f, 1.0f, 1.0f},
        {9.0f, 3.0f, 1.0f / 3.0f}, {100.0f, 10.0f, 0.1f},           {0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Math::Sqrt(c.value), c.sqrt);
        EXPECT_EQ(Math::InvSqrt(c.value), c.invSqrt);
    }
}

TEST_F(Vectors, TableRootsStayWithinTheirRelativeError)
{
    // Every 997th bit pattern from 1e-6 to 1e6: all mantissa positions and exponent parities.
    uint32_t from = std::bit_cast<uint32_t>(1e-6f), to = std::bit_cast<uint32_t>(1e6f);
    double worst = 0;
    // Consecutive patterns of positive floats are consecutive values, so stepping through the bits
    // samples each power of two equally densely. The range spans about 40 powers of two, which
    // gives some 335,000 values.
    for (uint32_t bits = from; bits < to; bits += 997)
    {
        float v = std::bit_cast<float>(bits);
        double root = std::sqrt(double(v));
        worst = std::max(worst, std::fabs(Math::Sqrt(v) - root) / root);
        // The exact product of the inverse root and the root is 1, so the distance from 1 is
        // already the relative error.
        worst = std::max(worst, std::fabs(Math::InvSqrt(v) * root - 1.0));
    }
    EXPECT_LT(worst, 1.3e-4);
}

TEST_F(Vectors, NormalizeReportsAZeroVector)
{
    Vector v = {3, 4, 0};
    // Input and output are the same vector, so this also covers normalising in place. The return
    // value is the length before scaling: sqrt(9 + 16) = 5.
    EXPECT_EQ(Vector::Normalize(&v, &v), 5.0f);
    EXPECT_NEAR(v.x, 0.6f, 1e-4f);
    EXPECT_NEAR(v.y, 0.8f, 1e-4f);
    EXPECT_EQ(TakeError(), kErrNone);
    EXPECT_NEAR(Vector::Length(&v), 1.0f, 2e-4f);

    Vector zero = {0, 0, 0};
    // Filled with 9 so that the zeros expected below prove the output is written even when
    // normalising fails.
    Vector out = {9, 9, 9};
    EXPECT_EQ(Vector::Normalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    // Read in full instead of through TakeError because the plugin id is checked too. The read
    // also empties the error, without which the unchecked call below would seem to have reported
    // one.
    Error e;
    Error::Get(&e);
    EXPECT_EQ(e.pluginId, kCorePluginId);
    EXPECT_EQ(e.code, kCoreErrZeroLength);

    EXPECT_EQ(Vector::NormalizeUnchecked(&out, &zero), 0.0f);
    EXPECT_EQ(TakeError(), kErrNone) << "the unchecked form reports nothing";

    Vector2 zero2 = {0, 0}, out2;
    EXPECT_EQ(Vector2::Normalize(&out2, &zero2), 0.0f);
    EXPECT_EQ(TakeError(), kCoreErrZeroLength);
}

// ---- Transform routines ------------------------------------------------------------------------

struct Variant
{
    const char* name;
    TransformFunctions set;
};

// Taken straight from each set, not from the installed functions, so all three variants are tested
// whichever one the engine chose at start.
const Variant kVariants[] = {
    {"x87 order", Vector::X87Set()},
    {"SSE", Vector::SseSet()},
    {"SSE2", Vector::Sse2Set()},
};

// Matrices and points with components in [0.5, 4) of either sign.
struct Samples
{
    std::vector<Matrix> matrices;
    std::vector<Vector> points;
    explicit Samples(int n)
    {
        // The fixed seed repeats the same samples on each run, so a mismatch can be reproduced.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> magnitude(0.5f, 4.0f);
        auto value = [&] { return rng() & 1 ? magnitude(rng) : -magnitude(rng); };
        for (int i = 0; i < n; ++i)
        {
            Matrix m = {};
            m.right = {value(), value(), value()};
            m.up = {value(), value(), value()};
            m.at = {value(), value(), value()};
            m.pos = {value(), value(), value()};
            m.flags = kMatrixIdentity | kMatrixOrthonormal; // an integer pattern in the fourth lane
            // A SIMD routine that let the fourth lane leak into x, y or z would produce a NaN or a
            // wildly different value, which shows as a huge distance.
            m.pad1 = m.pad2 = m.pad3 = 0x7FC00001;          // a NaN pattern
            matrices.push_back(m);
        }
        for (int i = 0; i < 64; ++i)
            points.push_back({value(), value(), value()});
    }
};

// Every variant gives the generic results (the SIMD ones sum in the same order, so not even
// the last place differs), on aligned and unaligned matrices, in place and out of place,
// writing nothing past the count. Mixed signs make cancellations, where a different order
// of summation would show.
TEST_F(Vectors, TransformVariantsAgreeWithTheGenericRoutines)
{
    Samples samples(200);
    TransformFunctions generic = Vector::GenericSet();
    // The 16 spare bytes leave room for the matrix at the largest offset, 8.
    alignas(16) unsigned char storage[sizeof(Matrix) + 16];
    const size_t n = samples.points.size();
    const Vector sentinel = {12345.0f, -6789.0f, 42.0f};
    int64_t worst = 0;
    // Offsets 4 and 8 break 16-byte alignment, so a routine that used aligned loads on the matrix
    // would fault here.
    for (const Variant& v : kVariants)
        for (size_t misalign : {size_t(0), size_t(4), size_t(8)})
            for (const Matrix& source : samples.matrices)
            {
                auto* m = reinterpret_cast<Matrix*>(storage + misalign);
                std::memcpy(static_cast<void*>(m), &source, sizeof source);
                // The extra element at the end of actual holds the sentinel; a routine that
                // processes points in blocks and runs over the count would overwrite it.
                std::vector<Vector> expected(n), actual(n + 1, sentinel), inPlace(samples.points);
                for (bool points : {true, false})
                {
                    (points ? generic.points : generic.vectors)(expected.data(), samples.points.data(), int32_t(n), m);
                    (points ? v.set.points : v.set.vectors)(actual.data(), samples.points.data(), int32_t(n), m);
                    // Refilled on each pass, since the in-place call of the pass before replaced
                    // the inputs with results.
                    inPlace = samples.points;
                    (points ? v.set.points : v.set.vectors)(inPlace.data(), inPlace.data(), int32_t(n), m);
                    for (size_t i = 0; i < n; ++i)
                    {
                        // The single-element routine runs in place as well and must match the
                        // array routine's element i.
                        Vector single = samples.points[i];
                        (points ? v.set.point : v.set.vector)(&single, &single, m);
                        for (const Vector* got : {&actual[i], &inPlace[i], &single})
                        {
                            worst = std::max(worst, UlpDistance(got->x, expected[i].x));
                            worst = std::max(worst, UlpDistance(got->y, expected[i].y));
                            worst = std::max(worst, UlpDistance(got->z, expected[i].z));
                        }
                    }
                    EXPECT_EQ(std::memcmp(&actual[n], &sentinel, sizeof sentinel), 0) << v.name;
                }
            }
    // One check stands for about two million component comparisons: 3 variants, 3 offsets, 200
    // matrices, 2 kinds, 64 points, 3 results and 3 components. A failure therefore gives the size
    // of the worst difference but not the variant. Zeros of opposite sign count as equal.
    EXPECT_EQ(worst, 0) << "largest difference in units in the last place";

    std::vector<Vector> untouched(4, sentinel);
    for (const Variant& v : kVariants)
    {
        v.set.points(untouched.data(), samples.points.data(), 0, &samples.matrices[0]);
        v.set.vectors(untouched.data(), samples.points.data(), 0, &samples.matrices[0]);
    }
    // The same through the installed routine, which callers reach by the public name.
    Vector::TransformPoints(untouched.data(), samples.points.data(), 0, &samples.matrices[0]);
    for (const Vector& u : untouched)
        EXPECT_EQ(std::memcmp(&u, &sentinel, sizeof u), 0) << "a count of 0 writes nothing";
}

TEST_F(Vectors, SseProductMatchesTheGenericOneBitForBit)
{
    Samples samples(200);
    for (size_t i = 0; i + 1 < samples.matrices.size(); ++i)
    {
        Matrix generic, sse, scalar;
        // All three outputs start from the same bytes, so comparing whole matrices also catches a
        // variant that stores its fourth lane over flags or padding the generic routine leaves
        // alone.
        std::memset(&generic, 0x5A, sizeof generic);
        std::memcpy(&sse, &generic, sizeof sse);
        std::memcpy(&scalar, &generic, sizeof scalar);
        Matrix::MultiplyGeneric(&generic, &samples.matrices[i], &samples.matrices[i + 1]);
        Matrix::MultiplySse(&sse, &samples.matrices[i], &samples.matrices[i + 1]);
        Matrix::MultiplyX87(&scalar, &samples.matrices[i], &samples.matrices[i + 1]);
        ASSERT_EQ(std::memcmp(&sse, &generic, sizeof sse), 0) << "pair " << i << ", flags and padding kept";
        ASSERT_EQ(std::memcmp(&scalar, &generic, sizeof scalar), 0) << "pair " << i;
    }
}

TEST_F(Vectors, TheTransformSlotsReturnTheirFirstArgument)
{
    Matrix* m = Matrix::Create();
    Vector in[2] = {{1, 2, 3}, {4, 5, 6}}, out[2];
    EXPECT_EQ(Vector::TransformPoint(out, in, m), out);
    EXPECT_EQ(Vector::TransformPoints(out, in, 2, m), out);
    EXPECT_EQ(Vector::TransformVector(out, in, m), out);
    // Each null resets its own slot; the checks below sample the first and the last of the four.
    Vector::SetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
    TransformFunctions installed = Vector::GetTransformFunctions();
    TransformFunctions generic = Vector::GenericSet();
    EXPECT_EQ(installed.point, generic.point) << "null restores the generic routine";
    EXPECT_EQ(installed.vectors, generic.vectors);
    Matrix::SetMultiplyFunction(nullptr);
    EXPECT_EQ(Matrix::GetMultiplyFunction(), &Matrix::MultiplyGeneric);
    Matrix::Destroy(m);
}

// ---- Choice of routines --------------------------------------------------------------------------

class RoutineChoice : public EngineFixture
{
};

TEST_F(RoutineChoice, FinaliseStartInstallsWhatTheFeaturesAllow)
{
    // The row with every feature set expects the SSE transforms, not the SSE2 ones; clearing just
    // the last feature brings the SSE2 set back. The multiply and flush-to-zero depend on SSE
    // alone.
    struct Case
    {
        CpuFeatures features;
        TransformFunctions transforms;
        MatrixMultiplyFunction multiply;
        bool flushToZero;
    } cases[] = {
        {{1, 1, 1, 0}, Vector::Sse2Set(), Matrix::MultiplySse, true},
        {{1, 1, 1, 1}, Vector::SseSet(), Matrix::MultiplySse, true},
        {{1, 1, 0, 0}, Vector::SseSet(), Matrix::MultiplySse, true},
        {{1, 0, 0, 0}, Vector::X87Set(), Matrix::MultiplyX87, false},
    };
    const uint32_t before = FPU::GetControlWord();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "sse " << c.features.sse << " sse2 " << c.features.sse2 << " 3dnow "
                                        << c.features.threeDNow);
        // Each case needs an engine of its own, so the loop calls SetUp and TearDown itself,
        // inside the pair the test framework already runs. The base fixture must therefore bear
        // repeated calls of both.
        SetUp();
        // Has to come before StartEngine, as the routines are chosen while the engine starts.
        TestDevice::features = c.features;
        StartEngine();
        TransformFunctions installed = Vector::GetTransformFunctions();
        EXPECT_EQ(installed.point, c.transforms.point);
        EXPECT_EQ(installed.points, c.transforms.points);
        EXPECT_EQ(installed.vector, c.transforms.vector);
        EXPECT_EQ(installed.vectors, c.transforms.vectors);
        EXPECT_EQ(Matrix::GetMultiplyFunction(), c.multiply);
        // A case that does not ask for flush-to-zero leaves the bit as it was, so a bit already
        // set before the loop is accepted.
        EXPECT_EQ((FPU::GetControlWord() & FPU::kFlushToZero) != 0, c.flushToZero || (before & FPU::kFlushToZero));
        TearDown();
        // The six status flags are sticky results of arithmetic, not control.
        EXPECT_EQ(FPU::GetControlWord() & ~0x3Fu, before & ~0x3Fu) << "the device's stop restores the control word";
    }
}

// These three belong to the x86-64 baseline, so they can be required outright. 3DNow! varies by
// processor, so only the agreement of the two queries is checked.
TEST(CpuFeatureTest, X86_64HasMmxSseAndSse2)
{
    EXPECT_EQ(CpuFeature::HasMmx(), 1);
    EXPECT_EQ(CpuFeature::HasSse(), 1);
    EXPECT_EQ(CpuFeature::HasSse2(), 1);
    CpuFeatures f = CpuFeature::Detect();
    EXPECT_EQ(f.sse2, 1);
    EXPECT_EQ(f.threeDNow, CpuFeature::Has3dNow());
}

// ---- Control word ----------------------------------------------------------------------------------

TEST(FpuTest, SinglePrecisionMasksExceptionsKeepsRoundingAndRestoresExactly)
{
    const uint32_t original = FPU::GetControlWord();
    // Rounding toward zero, divide-by-zero unmasked.
    const uint32_t custom = (original & ~0x6200u) | 0x6000u;
    // Both changes matter: an original of 0x1F80 becomes 0x7D80, with one exception mask cleared
    // for SetSinglePrecision to set again and a rounding mode it has to preserve.
    FPU::SetControlWord(custom);

    FPU::SetSinglePrecision();
    uint32_t word = FPU::GetControlWord();
    EXPECT_EQ(word & FPU::kExceptionMasks, FPU::kExceptionMasks);
    EXPECT_EQ(word & 0x6000u, 0x6000u) << "rounding mode kept";

    FPU::SetFlushToZero();
    // Volatile makes the multiplication happen at run time under the current control word instead
    // of being folded by the compiler. The product, 1e-40, lies below the smallest normal float
    // (about 1.2e-38) but is representable as a denormal, so it would be non-zero without the
    // flush.
    volatile float tiny = 1e-30f;
    volatile float denormal = tiny * 1e-10f;
    EXPECT_EQ(denormal, 0.0f) << "denormal results flush to zero";

    // Clears the mask again, so the check after ForceSinglePrecision sees that call's own work and
    // not what SetSinglePrecision left.
    FPU::SetControlWord(custom);
    FPU::ForceSinglePrecision();
    EXPECT_EQ(FPU::GetControlWord() & FPU::kExceptionMasks, FPU::kExceptionMasks);

    FPU::RestoreControlWord();
    EXPECT_EQ(FPU::GetControlWord(), custom);

    // A second restore, with nothing saved since, leaves the word alone.
    FPU::SetControlWord(original);
    // The original differs from the word saved earlier, so a restore that replayed the old one
    // would show. It also leaves the control word as the test found it.
    FPU::RestoreControlWord();
    EXPECT_EQ(FPU::GetControlWord(), original);
}

} // namespace

} // namespace
} // namespace vector_test
