// The standard particle callbacks: random draws, emission limited by the tank, ageing and
// death, compaction of records and tank slots, wrapped rotations, colour bytes, and the
// tank matrices that follow a particle's size after a death.
#include "prtstd_fixture.h"

#include "frame.h"
#include "matrix.h"
#include "vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

using EP = PrtStdEmitterProperty;
using PP = PrtStdParticleProperty;

class StandardParticles : public plugintest::PrtStdTest
{
protected:
    /// An emitter that emits count particles of the given life at every update.
    Atomic* Emitter(std::vector<int32_t> emitterIds, std::vector<int32_t> particleIds, int32_t count, float life,
                    int32_t capacity = 64)
    {
        // Batches hold 16 particles, more than the checked emissions ever have alive at once, so a
        // single batch is enough for FirstBatch to reach them all.
        Atomic* a = ParticleAtomic(EmitterClass(emitterIds), ParticleClass(particleIds), 16);
        PrtStdEmitterStd* s = Standard(a);
        // The limits are written before the first step, because the tank is only made in the first
        // update.
        s->maxParticles = capacity;
        s->emitCount = count;
        s->life = life;
        return a;
    }

    static PrtStdEmitter* E(Atomic* a) { return PrtStdAtomic::GetEmitters(a); }
    static PrtStdEmitterStd* Standard(Atomic* a) { return PrtStdEmitter::GetStandard(E(a)); }
    static PrtStdTankBlock* Block(Atomic* a) { return PrtStdEmitter::GetTankBlock(E(a)); }
    // Active batches form a ring, so with a single batch next leads back to that same batch. Null
    // when no batch is active.
    static PrtStdBatch* FirstBatch(Atomic* a) { return E(a)->activeBatches ? E(a)->activeBatches->next : nullptr; }

    // Steps by the stride the lock reports and not by sizeof(T), since a tank may interleave its
    // properties. The tank must exist, so a Step has to come first. Some tests hold the pointer
    // over later steps and so rely on the tank's storage staying where it is.
    template <typename T> static T* TankSlot(Atomic* a, uint32_t property, int32_t index)
    {
        PTankSlot slot;
        EXPECT_TRUE(PTank::Lock(Block(a)->tank, &slot, property, 0));
        return reinterpret_cast<T*>(static_cast<char*>(slot.data) + index * slot.stride);
    }
};

// The state advances as state * 196314165 + 907633515 modulo 2^32, so 1 gives 1103947680. The
// result maps that onto -1 to 1: 2 * 1103947680 / 4294967296 - 1 is about -0.48594.
TEST_F(StandardParticles, RandomStateOneFirstDrawsTheKnownValue)
{
    uint32_t state = 1;
    const float r = PrtStdEmitterStd::Random(&state);
    EXPECT_EQ(state, 1103947680u);
    EXPECT_NEAR(r, -0.48594f, 1e-4f);
    // The draw after that, from the new state.
    const float r2 = PrtStdEmitterStd::Random(&state);
    // Worked out in 64 bits and then cut to 32, which is the wrap the generator relies on.
    EXPECT_EQ(state, uint32_t(1103947680ull * 196314165ull + 907633515ull));
    EXPECT_NEAR(r2, 2.0 * state / 4294967296.0 - 1.0, 1e-6);
}

TEST_F(StandardParticles, CreateSetsTheDefaultsAndEveryStepFlag)
{
    StartPlugins();
    Atomic* a = Emitter({1, 6}, {0, 1}, 0, 1);
    // The low seven bits, one for each step flag.
    EXPECT_EQ(E(a)->flags, 0x7Fu);
    const PrtStdEmitterStd* s = Standard(a);
    EXPECT_EQ(s->random, 1u);
    EXPECT_EQ(s->size.x, 1.0f);
    EXPECT_EQ(s->colour.alpha, 255);
    EXPECT_EQ(s->texCoords[1].x, 1.0f);
    EXPECT_EQ(s->texture, nullptr);
}

TEST_F(StandardParticles, AnEmissionIsLimitedByWhatTheTankHasLeft)
{
    StartPlugins();
    // A life of 100 keeps deaths out of it, so the count changes by emission alone. With 6 of 8
    // slots taken, a request for 5 gets 2.
    Atomic* a = Emitter({1, 6}, {0, 1, 6}, 6, 100, 8);
    ASSERT_TRUE(Step(a, 0.1f));
    EXPECT_EQ(E(a)->activeCount, 6);
    Standard(a)->emitCount = 5;
    ASSERT_TRUE(Step(a, 0.1f));
    EXPECT_EQ(E(a)->activeCount, 8); // only 2 more
    // The emitter, its tank block and the tank each keep a count, and they must agree after every
    // update.
    EXPECT_EQ(Block(a)->writtenCount, 8);
    EXPECT_EQ(PTank::Get(Block(a)->tank)->activeCount, 8);
    ASSERT_TRUE(Step(a, 0.1f));
    EXPECT_EQ(E(a)->activeCount, 8); // full: none
}

// The tank block's count has to drop along with the batches. It says where the next particles go,
// so a stale 8 would point past the end of the tank. Setting the class the emitter already has
// must empty it just the same.
TEST_F(StandardParticles, FreeingTheBatchesOrChangingTheClassEmptiesTheTankToo)
{
    StartPlugins();
    enum class Drop
    {
        FreeBatches,
        SameClass,
        OtherClass
    };
    for (Drop drop : {Drop::FreeBatches, Drop::SameClass, Drop::OtherClass})
    {
        SCOPED_TRACE(int(drop));
        // Emits 8 into a tank of 8, so a count that was not reset cannot go unnoticed.
        Atomic* a = Emitter({1, 6}, {0, 1, 6}, 8, 100, 8);
        ASSERT_TRUE(Step(a, 0.1f));
        ASSERT_EQ(Block(a)->writtenCount, 8);
        if (drop == Drop::FreeBatches)
            PrtStdEmitter::FreeParticleBatches(E(a));
        else
            PrtStdEmitter::SetParticleClass(
                E(a), drop == Drop::SameClass ? E(a)->particleClass : ParticleClass({0, 1, 6}), 16);
        EXPECT_EQ(E(a)->activeCount, 0);
        EXPECT_EQ(Block(a)->writtenCount, 0);
        EXPECT_EQ(PTank::Get(Block(a)->tank)->activeCount, 0);
        // The next emission refills slots 0..7, never 8..15 of the 8-slot tank.
        ASSERT_TRUE(Step(a, 0.1f));
        EXPECT_EQ(E(a)->activeCount, 8);
        EXPECT_EQ(Block(a)->writtenCount, 8);
        EXPECT_EQ(PTank::Get(Block(a)->tank)->activeCount, 8);
    }
}

// Age is compared with life before the time step is added. The particle is emitted at age 0, goes
// to 0.6, then from 0.6 to 1.2 because 0.6 is still below 1, and is removed by the update that
// finds it at 1.2.
TEST_F(StandardParticles, AParticleOfLifeOneLivesTwoUpdatesOfPointSixWithItsTimeClamped)
{
    StartPlugins();
    Atomic* a = Emitter({1, 6, 5}, {0, 1, 5}, 1, 1.0f);
    float* size = static_cast<float*>(PrtStdEmitter::GetProperty(E(a), EP::kSizeId));
    size[0] = size[1] = 1; // start
    size[4] = size[5] = 2; // end
    ASSERT_TRUE(Step(a, 0.6f)); // emitted
    // Stops emission, so the batch holds just this one particle.
    Standard(a)->emitCount = 0;
    PrtStdBatch* b = FirstBatch(a);
    ASSERT_NE(b, nullptr);
    struct Row
    {
        int32_t count;
        float age, width;
    };
    // The width runs from 1 to 2 over the life: 1 + 0.6 = 1.6, then 2.0 and not 2.2, because the
    // time fraction stops at 1.
    const Row rows[] = {{1, 0.6f, 1.6f}, {1, 1.2f, 2.0f}, {0, 0, 0}};
    for (const Row& row : rows)
    {
        ASSERT_TRUE(Step(a, 0.6f));
        // The batch may still be read after the death, because an emptied batch stays active until
        // the next update.
        ASSERT_EQ(b->count, row.count);
        if (row.count == 0)
            break;
        EXPECT_NEAR(Particle<float>(b, 0, PP::kStandardId)[1], row.age, 1e-5f);
        EXPECT_NEAR(Particle<float>(b, 0, PP::kSizeId)[4], row.width, 1e-5f); // t at most 1
        EXPECT_NEAR(TankSlot<float>(a, kPTankSize, 0)[0], row.width, 1e-5f);
    }
    EXPECT_EQ(E(a)->activeCount, 0);
}

TEST_F(StandardParticles, ADeathMovesTheLaterRecordsAndTheirTankSlotsDown)
{
    StartPlugins();
    Atomic* a = Emitter({1, 6}, {0, 1, 6}, 3, 10.0f);
    ASSERT_TRUE(Step(a, 0.1f));
    Standard(a)->emitCount = 0;
    PrtStdBatch* b = FirstBatch(a);
    ASSERT_EQ(b->count, 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        // Each particle gets a position of its own, written to both its record and its tank slot,
        // since the two are stored separately and must move together. Zero velocity keeps the
        // values exact.
        const Vector p = {float(i), 10.0f * float(i), 0};
        *Particle<Vector>(b, i, PP::kPositionId) = p;
        *Particle<Vector>(b, i, PP::kVelocityId) = {0, 0, 0};
        *TankSlot<Vector>(a, kPTankPosition, i) = p;
    }
    // Element 2 of the standard record is the life, element 1 the age. A life of 0 is already
    // reached, so the next update removes the particle.
    Particle<float>(b, 0, PP::kStandardId)[2] = 0.0f; // the first dies
    ASSERT_TRUE(Step(a, 0.1f));
    ASSERT_EQ(b->count, 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Particle<Vector>(b, i, PP::kPositionId)->x, float(i + 1));
        EXPECT_EQ(TankSlot<Vector>(a, kPTankPosition, i)->y, 10.0f * float(i + 1));
    }
    EXPECT_EQ(PTank::Get(Block(a)->tank)->activeCount, 2);
    // Only the survivors count. The farthest is at (2, 20, 0), so the radius is the root of 404,
    // about 20.1.
    EXPECT_NEAR(E(a)->radius, std::sqrt(4.0f + 400.0f), 1e-3f);
}

TEST_F(StandardParticles, ARotationBeyondPiIsWrappedOnceAndColoursAreTruncatedToTheirLowByte)
{
    StartPlugins();
    Atomic* a = Emitter({1, 6, 4, 2}, {0, 1, 4}, 1, 10.0f);
    float* rotation = static_cast<float*>(PrtStdEmitter::GetProperty(E(a), EP::kRotationId));
    rotation[0] = 4.0f;
    rotation[2] = 4.0f;
    float* colour = static_cast<float*>(PrtStdEmitter::GetProperty(E(a), EP::kColourId));
    // The conversion drops the fraction and keeps the low byte without clamping: 255.9 gives 255,
    // -0.5 gives 0, and 256 wraps round to 0 where a clamp would give 255.
    const float start[4] = {255.9f, -0.5f, 256.0f, 255.0f};
    std::memcpy(colour, start, sizeof start);
    ASSERT_TRUE(Step(a, 0.1f));
    PrtStdBatch* b = FirstBatch(a);
    ASSERT_NE(b, nullptr);
    // 4 is beyond pi, so one full turn is taken off, leaving about -2.283.
    const float wrapped = 4.0f - 2.0f * 3.14159265f;
    EXPECT_NEAR(Particle<float>(b, 0, PP::kRotationId)[0], wrapped, 1e-5f);
    EXPECT_NEAR(*TankSlot<float>(a, kPTankRotation, 0), wrapped, 1e-5f);
    const Rgba* c = TankSlot<Rgba>(a, kPTankColour, 0);
    EXPECT_EQ(c->red, 255);
    EXPECT_EQ(c->green, 0);
    EXPECT_EQ(c->blue, 0);
    EXPECT_EQ(c->alpha, 255);
}

TEST_F(StandardParticles, ASpinningConstantRotationStaysWithinPi)
{
    StartPlugins();
    // No particles are emitted: the rotation belongs to the tank as a whole and must advance even
    // when it is empty.
    Atomic* a = Emitter({1, 6}, {0, 1}, 0, 1.0f);
    Standard(a)->rotationRate = 3.0f;
    ASSERT_TRUE(Step(a, 0.1f));
    // Fetched after the first step, which creates the tank.
    PTankRecord* tank = PTank::Get(Block(a)->tank);
    ASSERT_TRUE(tank->data.format.dataFlags & kPTankConstantRotation);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Step(a, 0.5f));
    // The angle starts at 0.3 and gains 1.5 a step: 1.8, then 3.3, which wraps to about -2.983,
    // then about -1.483.
    EXPECT_NEAR(tank->data.rotation, 0.3f + 4.5f - 2.0f * 3.14159265f, 1e-4f);
}

TEST_F(StandardParticles, MatrixTanksKeepFollowingTheSizeAfterACompaction)
{
    StartPlugins();
    Atomic* a = Emitter({1, 6, 2, 5, 8}, {0, 1, 5, 6}, 2, 10.0f);
    float* size = static_cast<float*>(PrtStdEmitter::GetProperty(E(a), EP::kSizeId));
    size[0] = size[1] = 1;
    // From 1 to 11 over a life of 10.
    size[4] = size[5] = 11; // grows by 1 per unit of time
    auto* m = static_cast<char*>(PrtStdEmitter::GetProperty(E(a), EP::kMatrixId));
    Vector* dirs = reinterpret_cast<Vector*>(m + sizeof(Matrix));
    // The property starts with a Matrix followed by direction vectors, of which the first is at
    // and the third is up.
    dirs[0] = {0, 0, 1}; // at
    dirs[2] = {0, 1, 0}; // up
    ASSERT_TRUE(Step(a, 0.5f));
    Standard(a)->emitCount = 0;
    PrtStdBatch* b = FirstBatch(a);
    ASSERT_EQ(b->count, 2);
    ASSERT_TRUE(Step(a, 1.0f)); // sizes 2
    Particle<float>(b, 0, PP::kStandardId)[2] = 0.0f; // the first dies
    // Slot 0 held a matrix of size 2 for the dead particle. It must now hold the second particle's
    // matrix at age 2, with right and up scaled to 1 + 2 = 3.
    ASSERT_TRUE(Step(a, 1.0f)); // the second moves down and grows to 3
    ASSERT_EQ(b->count, 1);
    const Matrix* tm = TankSlot<Matrix>(a, kPTankMatrix, 0);
    EXPECT_NEAR(Vector::Length(&tm->right), 3.0f, 1e-4f);
    EXPECT_NEAR(Vector::Length(&tm->up), 3.0f, 1e-4f);
}

TEST_F(StandardParticles, AnEnabledEmitterMatrixTurnsTheTankMatricesInPlace)
{
    StartPlugins();
    Atomic* a = Emitter({1, 6, 8}, {0, 1, 6}, 1, 10.0f);
    auto* m = static_cast<char*>(PrtStdEmitter::GetProperty(E(a), EP::kMatrixId));
    auto* rotation = reinterpret_cast<Matrix*>(m);
    *rotation = Matrix{};
    // A quarter turn about z: x goes to y, and y to -x.
    rotation->right = {0, 1, 0};
    rotation->up = {-1, 0, 0};
    rotation->at = {0, 0, 1};
    Vector* dirs = reinterpret_cast<Vector*>(m + sizeof(Matrix));
    dirs[0] = {0, 0, 1}; // at
    dirs[2] = {0, 1, 0}; // up
    const int32_t enable = 1;
    // The enable flag lies behind the matrix and four vectors of 12 bytes each, hence 48.
    std::memcpy(m + sizeof(Matrix) + 48, &enable, 4);
    Standard(a)->emitPosition = {3, 4, 5};
    ASSERT_TRUE(Step(a, 0.1f));
    Standard(a)->emitCount = 0;
    const Matrix* tm = TankSlot<Matrix>(a, kPTankMatrix, 0);
    // Emission builds the slot from at and up alone: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0). The
    // emitter matrix first acts in the next update.
    EXPECT_EQ(tm->right.x, -1.0f); // at x up
    // With no death the slot is turned where it stands, so the product must not read rows it has
    // already overwritten.
    ASSERT_TRUE(Step(a, 0.1f)); // source and destination are the same slot
    EXPECT_NEAR(tm->right.y, -1.0f, 1e-6f);
    EXPECT_NEAR(tm->up.x, -1.0f, 1e-6f);
    EXPECT_NEAR(tm->at.z, 1.0f, 1e-6f);
    // Only the axes turn. A turned position would have come out as (-4, 3).
    EXPECT_NEAR(tm->pos.x, 3.0f, 1e-5f);
    EXPECT_NEAR(tm->pos.y, 4.0f, 1e-5f);
}

TEST_F(StandardParticles, ATurnedEmitterEmitsAlongItsTurnedDirectionFromItsTurnedBox)
{
    // The emitter's frame turned about each axis and moved: a particle starts at the emission
    // point taken through the frame, flies along the emission direction turned with it, and its
    // tank slot draws it there.
    StartPlugins();
    // Quarter turns both ways about y tell a matrix from its transpose, which the half turn about
    // z cannot do. The last axis is not of unit length.
    const struct
    {
        Vector axis;
        float degrees;
    } turns[] = {{{0, 1, 0}, 90.0f}, {{0, 1, 0}, -90.0f}, {{1, 0, 0}, 90.0f}, {{0, 0, 1}, 180.0f}, {{1, 1, 0}, 60.0f}};
    for (const auto& turn : turns)
    {
        SCOPED_TRACE(testing::Message() << "about " << turn.axis.x << " " << turn.axis.y << " " << turn.axis.z << " by "
                                        << turn.degrees);
        Atomic* a = Emitter({1, 6}, {0, 1, 6}, 1, 10.0f);
        Frame* frame = Frame::Create();
        ASSERT_NE(frame, nullptr);
        Frame::Rotate(frame, &turn.axis, turn.degrees, kCombineReplace);
        const Vector moved = {10, 20, 30};
        // Applied after the rotation, so the frame ends up exactly at (10, 20, 30) whatever the
        // turn.
        Frame::Translate(frame, &moved, kCombinePostConcat);
        FrameObject::SetFrame(&a->object, frame);
        PrtStdEmitterStd* s = Standard(a);
        s->direction = {0, 0, 1};
        // The biases and the box are zero so that no random draw affects the result.
        s->directionBias = {0, 0, 0};
        s->speed = 5.0f;
        s->speedBias = 0.0f;
        s->emitPosition = {1, 2, 3};
        s->emitBox = {0, 0, 0};
        ASSERT_TRUE(Step(a, 0.1f));
        s->emitCount = 0;
        PrtStdBatch* b = FirstBatch(a);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->count, 1);
        // The frame's rows: where its x, y and z go in the world, and its place.
        const Matrix* world = Frame::GetWorldMatrix(frame);
        // The point (1, 2, 3) taken through the frame. For the half turn about z this is (10 - 1,
        // 20 - 2, 30 + 3) = (9, 18, 33), with velocity (0, 0, 5).
        const Vector start = {world->pos.x + world->right.x + 2 * world->up.x + 3 * world->at.x,
                              world->pos.y + world->right.y + 2 * world->up.y + 3 * world->at.y,
                              world->pos.z + world->right.z + 2 * world->up.z + 3 * world->at.z};
        const Vector velocity = {5 * world->at.x, 5 * world->at.y, 5 * world->at.z};
        const Vector* v = Particle<Vector>(b, 0, PP::kVelocityId);
        const Vector* p = Particle<Vector>(b, 0, PP::kPositionId);
        // Stays valid for the check after the next step, as the only particle keeps slot 0.
        const Vector* drawn = TankSlot<Vector>(a, kPTankPosition, 0);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR((&v->x)[i], (&velocity.x)[i], 1e-4f) << "velocity " << i;
            EXPECT_NEAR((&p->x)[i], (&start.x)[i], 1e-4f) << "position " << i;
            EXPECT_NEAR((&drawn->x)[i], (&start.x)[i], 1e-4f) << "drawn at " << i;
        }
        // Half a second on, it has flown half its speed along the turned direction.
        ASSERT_TRUE(Step(a, 0.5f));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR((&drawn->x)[i], (&start.x)[i] + 0.5f * (&velocity.x)[i], 1e-3f) << "drawn after at " << i;
        // Taken off the fixture's list before it is destroyed here, so that it is not destroyed
        // again later. The atomic goes before the frame it is attached to.
        ForgetParticleAtomic(a);
        Atomic::Destroy(a);
        Frame::Destroy(frame);
    }
}

TEST_F(StandardParticles, TransformVectorMayWriteIntoItsInput)
{
    StartPlugins();
    Matrix m{};
    m.right = {0, 1, 0};
    m.up = {-1, 0, 0};
    m.at = {0, 0, 2};
    m.pos = {5, 5, 5};
    Vector v = {1, 2, 3};
    // All three inputs must be read before any output is written. Storing x = -2 first would make
    // y come out as -2 instead of 1. The matrix position is not added, since this transforms a
    // direction and not a point.
    Vector::TransformVector(&v, &v, &m);
    EXPECT_EQ(v.x, -2.0f);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(v.z, 6.0f);
}

} // namespace
