// Emitter classes, instances and the particle callbacks: the class's prototype, batches and
// tank constants, the pool's order and limits, placement, culling, render states once per
// run of a class, and a deterministic simulation checked against a table computed here.
#include "fx_fixture.h"
#include "renderer_fixture.h"

#include "camera.h"
#include "clump.h"
#include "device.h"
#include "engine.h"
#include "frame.h"
#include "fxcontext.h"
#include "kemitter.h"
#include "kparticle.h"
#include "prtstd.h"
#include "prtstdemitter.h"
#include "ptank.h"
#include "raster.h"
#include "texture.h"
#include "w3dframe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using fxtest::ParseBody;

// The step passed to the Update calls below. Frame counts in the tests translate through it: 30
// updates cover 0.5 s and 121 updates cover about 2.017 s.
constexpr float kDt = 1.0f / 60.0f;

/// The particle generator, written out: x' = x * 196314165 + 907633515, r in [-1, 1).
struct Lcg
{
    // Starts at 1 like the shared seed that SetUp sets, so both generators walk the same sequence
    // as long as both sides draw equally often.
    uint32_t seed = 1;
    float Next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From seed 1 the
        // first step gives 196314165 + 907633515 = 1103947680.
        seed = seed * 196314165u + 907633515u;
        // Scaled in double, which holds a 32-bit seed exactly, and rounded to float once at the
        // end. The first seed 1103947680 becomes about 0.257 * 2 - 1 = -0.486.
        return float(double(seed) * (1.0 / 4294967296.0) * 2.0 - 1.0);
    }
};

std::vector<std::pair<int32_t, intptr_t>> gStates;
// The device's own function while the spy is installed. It is a global because the spy stands in
// for a plain device function and receives no pointer to the test.
DeviceSetRenderState gRealSetState = nullptr;
int32_t SpySetState(int32_t state, intptr_t value)
{
    gStates.push_back({state, value});
    // Passes the call on, so the device still gets its states while they are recorded. With
    // nothing saved it reports success with 1.
    return gRealSetState ? gRealSetState(state, value) : 1;
}

// Owns what the tests create: Make fills mClasses and the instances go to mOwned. Tests that use
// mOwned empty it at their end, so the instances are gone before TearDown frees the classes they
// were cloned from.
class EmitterTest : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Started(), nullptr);
        // Random draws come from a shared seed that earlier tests may have moved on. Setting it
        // here makes a test independent of the order in which tests run.
        KfxSetSharedSeed(1);
    }
    void TearDown() override
    {
        // Classes hold a prototype emitter and perhaps a texture, so they are released before the
        // base fixture tears down.
        mClasses.clear();
        RendererTest::TearDown();
    }

    /// A class built from a block body, its pool drawing into mList.
    KEmitterClass* Make(const std::string& body, int32_t prealloc = 0)
    {
        auto parsed = ParseBody(body);
        EXPECT_EQ(parsed.result, 1) << parsed.report;
        auto c = std::make_unique<KEmitterClass>();
        // The parsed definition dies when Make returns, so what the tests read later is what Build
        // put into the class and its prototype.
        EXPECT_TRUE(c->Build(*parsed.def));
        c->mPool.mRenderList = &mList;
        // Also caps how many released instances the pool keeps: with the default 0, Release keeps
        // none.
        c->mPool.mPreallocCount = prealloc;
        mClasses.push_back(std::move(c));
        // The pointer stays valid when mClasses grows, because the vector moves its unique_ptrs
        // and not the classes they own.
        return mClasses.back().get();
    }

    /// Started at (1, 2, 3).
    KEmitterStd* Run(KEmitterClass* c)
    {
        // An acquired instance passes to the caller. Run hands it to mOwned, which deletes it
        // later instead of releasing it to the pool.
        KEmitterStd* e = c->mPool.Acquire();
        EXPECT_NE(e, nullptr);
        if (!e)
            return nullptr;
        FxContext context;
        context.position[0] = 1, context.position[1] = 2, context.position[2] = 3;
        // The context places the emitter before Start, so particles are born at the given position
        // from the first update on.
        e->ApplyContext(context);
        e->Start();
        mOwned.emplace_back(e);
        return e;
    }

    static PTankRecord* Tank(KEmitterStd* e) { return PTank::Get(PrtStdEmitter::GetTankBlock(e->mEmitter)->tank); }
    // Copies one attribute of the living particles out of the tank. T must be the type stored
    // under the bit: Vector for kPTankPosition, Rgba for kPTankColour. A failed lock gives an
    // empty vector, which the size checks in the callers turn into a failure.
    template <typename T> static std::vector<T> Entries(KEmitterStd* e, uint32_t bit)
    {
        PTankSlot slot;
        std::vector<T> out;
        if (!PTank::Lock(PrtStdEmitter::GetTankBlock(e->mEmitter)->tank, &slot, bit, 0))
            return out;
        // Stops at activeCount, not maxCount: entries past the living particles hold no current
        // data.
        for (int32_t i = 0; i < Tank(e)->activeCount; ++i)
        {
            T v;
            // Entries lie stride bytes apart, which may be more than sizeof(T) when attributes are
            // interleaved. Stepping in bytes and copying with memcpy assumes neither packing nor
            // alignment.
            std::memcpy(&v, static_cast<char*>(slot.data) + ptrdiff_t(i) * slot.stride, sizeof v);
            out.push_back(v);
        }
        return out;
    }

    KfxRenderList mList;
    std::vector<std::unique_ptr<KEmitterStd>> mOwned;
    std::vector<std::unique_ptr<KEmitterClass>> mClasses;

public:
    ~EmitterTest() override = default;
};

// Follows settings from the script through the class to an instance's tank. Size, colour and
// rotation do not vary by particle in this script, so they land in the tank's constant data
// instead of per-particle entries.
TEST_F(EmitterTest, ClassPrototypeBatchAndTankConstants)
{
    KEmitterClass* c = Make("BatchSize 1000 MaxPrt 200 ZTest FALSE CullMode CULLNONE\n"
                            "SECTION EMT { SIZE { X 8 Y 4 } ROT2D { V 90 } COLOR { X 10 Y 20 Z 30 } ALPHA { V 40 } }");
    EXPECT_EQ(c->mPrototypeEmitter->batchSize, 200) << "min(BatchSize, MaxPrt)";
    EXPECT_EQ(c->mZTest, 0);
    // ZWrite and Group are not in the script, so this and the next check see the definition's
    // defaults, 0 and 2.
    EXPECT_EQ(c->mZWrite, 0);
    EXPECT_EQ(c->mGroup, 2);

    KEmitterStd* e = Run(c);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->mAtomic, c->mPrototype) << "a clone";
    EXPECT_NE(e->mAtomic->object.frame, nullptr);
    PTankRecord* t = Tank(e);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->maxCount, 200);
    EXPECT_EQ(t->data.colour.red, 10);
    EXPECT_EQ(t->data.colour.alpha, 40);
    EXPECT_EQ(t->data.size.x, 8.0f);
    // The script gives degrees and the tank holds radians: 90 * 0.017453292 is about 1.5708.
    EXPECT_FLOAT_EQ(t->data.rotation, 90.0f * 0.017453292f);

    // A second instance has a frame and tank of its own.
    KEmitterStd* other = Run(c);
    EXPECT_NE(other->mAtomic->object.frame, e->mAtomic->object.frame);
    EXPECT_NE(Tank(other), t);

    // Colour per particle: no constant colour.
    KEmitterClass* varied = Make("SECTION EMT { COLOR { X 10 Y 20 Z 30 } } SECTION PRT { COLOR BIAS { X 10 } }");
    KEmitterStd* v = Run(varied);
    EXPECT_NE(Tank(v)->data.colour.red, 10);
    mOwned.clear();
}

// A global because the texture source below is a lambda without captures, which could not reach a
// local variable.
Texture* gTexture = nullptr;

// Counts references at each stage. One is ours and one the prototype's, which makes 2. Two
// instances add two each, which makes 6. Deleting the instances returns to 2, and deleting the
// class leaves our own.
TEST_F(EmitterTest, TextureReferencesOfPrototypeAndInstances)
{
    Raster* raster = Raster::Create(4, 4, 0, kRasterTypeTexture);
    ASSERT_NE(raster, nullptr);
    gTexture = Texture::Create(raster);
    ASSERT_NE(gTexture, nullptr);
    KEmitterDef::SetTextureSource(
        [](const char*)
        {
            // The source hands a reference over with the texture, so it must add one itself.
            // Without this the releases would eat into the test's own reference.
            ++gTexture->refCount;
            return gTexture;
        });
    KEmitterClass* c = Make("Texture FX_SPARK_TEX");
    // The source is global to KEmitterDef, so it is taken out again as soon as the script is
    // parsed.
    KEmitterDef::SetTextureSource(nullptr);
    EXPECT_EQ(gTexture->refCount, 2) << "ours and the prototype's (the definition is gone)";
    KEmitterStd* a = Run(c);
    KEmitterStd* b = Run(c);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gTexture->refCount, 6) << "per instance: its emitter's and its tank material's";
    mOwned.clear();
    EXPECT_EQ(gTexture->refCount, 2);
    mClasses.clear();
    EXPECT_EQ(gTexture->refCount, 1) << "the prototype's released with its class";
    Texture::Destroy(gTexture);
}

TEST_F(EmitterTest, ClassWithoutParticlesGivesNoInstance)
{
    KEmitterClass* c = Make("");
    // The parser refuses a MaxPrt below 1, so the zero is written straight into the prototype,
    // from which Acquire builds its instances.
    PrtStdEmitter::GetStandard(c->mPrototypeEmitter)->maxParticles = 0;
    EXPECT_EQ(c->mPool.Acquire(), nullptr) << "no tank can be made for 0 particles";
}

// Walks an instance through the pool. Acquire takes from the front of the free list and creates a
// new instance once the list is empty. Release returns 1 when the pool keeps the instance, and 0
// when the caller has to delete it.
TEST_F(EmitterTest, PoolPreallocOrderAndLimit)
{
    KEmitterClass* c = Make("", 2);
    c->mPool.Prealloc();
    ASSERT_EQ(c->mPool.mFree.GetCount(), 2);
    void* oldest = c->mPool.mFree[0];
    c->mPool.Prealloc();
    EXPECT_EQ(c->mPool.mFree.GetCount(), 2) << "only an empty pool is filled";
    KEmitterStd* a = c->mPool.Acquire();
    EXPECT_EQ(a, oldest);
    KEmitterStd* b = c->mPool.Acquire();
    // The two preallocated instances are in use by now, so this one is created on demand and the
    // live count reaches 3.
    KEmitterStd* n = c->mPool.Acquire();
    EXPECT_EQ(c->mPool.mLiveCount, 3);
    EXPECT_EQ(c->mPool.Release(a), 1);
    EXPECT_EQ(c->mPool.Release(b), 1);
    // The free list already holds 2, the prealloc count, so ownership stays with the test. The
    // live count drops all the same, as the check after the delete shows.
    EXPECT_EQ(c->mPool.Release(n), 0) << "beyond the prealloc count";
    delete n;
    EXPECT_EQ(c->mPool.mLiveCount, 0);

    // With a prealloc count of 0 the pool still hands out instances but keeps none on release.
    KEmitterClass* none = Make("", 0);
    none->mPool.Prealloc();
    EXPECT_EQ(none->mPool.mFree.GetCount(), 0);
    KEmitterStd* x = none->mPool.Acquire();
    EXPECT_EQ(none->mPool.Release(x), 0);
    delete x;
}

TEST_F(EmitterTest, ContextPlacesFollowsOrAttaches)
{
    KEmitterClass* c = Make("");
    KEmitterStd* e = c->mPool.Acquire();
    mOwned.emplace_back(e);
    FxContext context;
    context.position[0] = 4, context.position[1] = 5, context.position[2] = 6;
    context.direction[0] = 1, context.direction[1] = 0, context.direction[2] = 0;
    // The emitter keeps the address and reads the position again in Update, so this array has to
    // outlive the updates.
    const float followed[3] = {7, 8, 9};
    context.followed = followed;
    e->ApplyContext(context);
    const Matrix* m = Frame::GetWorldMatrix(e->mAtomic->object.frame);
    EXPECT_NEAR(m->at.x, 1.0f, 1e-5f) << "+Z turned onto the direction";
    EXPECT_NEAR(m->pos.y, 5.0f, 1e-5f);
    EXPECT_EQ(e->mFollowed, followed);
    e->Start();
    e->Update(kDt);
    // The context put the emitter at z = 6. The update moves it to the followed position, z = 9.
    EXPECT_NEAR(Frame::GetWorldMatrix(e->mAtomic->object.frame)->pos.z, 9.0f, 1e-5f);

    KEmitterStd* attached = c->mPool.Acquire();
    mOwned.emplace_back(attached);
    W3dFrame* node = W3dFrame::Create();
    // The test's own reference, given back after mOwned.clear(), so the parent frame outlives the
    // emitter attached to it.
    node->AddRef();
    Frame* parent = node->GetEngineFrame();
    FxContext withFrame;
    withFrame.frame.Set(parent, node);
    // Both a frame and a followed position are given, so that the checks show which one takes
    // precedence.
    withFrame.followed = followed;
    attached->ApplyContext(withFrame);
    EXPECT_EQ(attached->mAtomic->object.frame->parent, parent);
    EXPECT_EQ(attached->mFollowed, nullptr) << "a frame wins over the followed position";
    mOwned.clear();
    node->Release();
}

// An emitter can be culled only once an update has given it a bound. Out of view, an endless
// emitter stops its clock, while one with an end time goes on running so that it can reach that
// end.
TEST_F(EmitterTest, CullingOutOfView)
{
    Camera* camera = Camera::Create();
    Frame* frame = Frame::Create();
    FrameObject::SetFrame(&camera->object, frame);
    // Brings the camera's frame up to date before the emitters are tested against its view.
    Frame::SyncDirtyList();

    // Beyond the far plane.
    auto place = [&](KEmitterStd* e)
    {
        FxContext context;
        context.position[2] = 500;
        e->ApplyContext(context);
        e->SetCamera(camera);
        e->Start();
    };
    KEmitterClass* endless = Make("SECTION EMT { INITVEL { V 1 } }");
    KEmitterStd* a = endless->mPool.Acquire();
    mOwned.emplace_back(a);
    place(a);
    a->Update(kDt);
    EXPECT_EQ(a->mVisible, 1) << "a bound of 0 is never culled";
    EXPECT_GT(a->mCullRadius, 0.0f);
    // The first update ran because there was no bound yet. The second finds one and must leave
    // this time unchanged.
    const float time = a->mParams.standard->time;
    a->Update(kDt);
    EXPECT_EQ(a->mVisible, 0);
    EXPECT_EQ(a->mParams.standard->time, time) << "an endless emitter out of view is skipped";

    // A life of 0.02 s lies between one step (0.0167) and two (0.0333). The particle born in the
    // first update is therefore dead by the third, and the next emission is not due until about
    // 0.217 s. The bound has to survive an emitter without particles.
    KEmitterClass* ending = Make("EndTime 5 PrtLife 0.02 SECTION EMT { INITVEL { V 1 } }");
    KEmitterStd* b = ending->mPool.Acquire();
    mOwned.emplace_back(b);
    place(b);
    b->Update(kDt);
    const float radius = b->mCullRadius;
    ASSERT_GT(radius, 0.0f);
    b->Update(kDt);
    b->Update(kDt);
    EXPECT_EQ(b->mVisible, 0);
    EXPECT_NEAR(b->mParams.standard->time, 3 * kDt, 1e-6f) << "out of view with an end time: still runs";
    EXPECT_EQ(b->mEmitter->radius, radius) << "the bound is kept for the next test";
    // The instances still point to the camera, so they go before it is destroyed.
    mOwned.clear();
    Camera::Destroy(camera);
    Frame::Destroy(frame);
}

// Draws two instances of one class and then one of another with a spy on the device. Eight entries
// for three renders show that the second instance reuses the states of the first.
TEST_F(EmitterTest, RenderStatesOncePerRunAndStop)
{
    KEmitterClass* c1 = Make("ZTest FALSE ZWrite TRUE CullMode CULLNONE");
    KEmitterClass* c2 = Make("ZTest TRUE");
    KEmitterStd* a = Run(c1);
    KEmitterStd* b = Run(c1);
    KEmitterStd* d = Run(c2);
    // One update emits the first particle, so that the renders have something to draw.
    for (KEmitterStd* e : {a, b, d})
        e->Update(kDt);
    Engine* engine = Engine::Current();
    gRealSetState = engine->device.setRenderState;
    engine->device.setRenderState = SpySetState;
    gStates.clear();
    // States left in the cache by an earlier render could suppress the first batch of calls, so
    // the cache is emptied first.
    KEmitter::ClearRenderStateCache();
    a->Render();
    b->Render();
    d->Render();
    // Put back before the checks, so the spy does not stay installed whatever they find.
    engine->device.setRenderState = gRealSetState;
    std::vector<std::pair<int32_t, intptr_t>> depth;
    for (auto s : gStates)
        if (s.first == 5 || s.first == 6 || s.first == 8 || s.first == 20)
            depth.push_back(s);
    // State 6 follows ZTest and state 8 follows ZWrite: 0 and 1 for the first class, 1 and 0 for
    // the second, whose ZWrite is the default. States 5 and 20 have the same value in both runs
    // and are sent again when the class changes.
    const std::vector<std::pair<int32_t, intptr_t>> expected = {{6, 0}, {8, 1}, {5, 1}, {20, 1},
                                                                {6, 1}, {8, 0}, {5, 1}, {20, 1}};
    EXPECT_EQ(depth, expected);

    EXPECT_EQ(a->IsEmpty(), 0);
    // Stop drops the living particles at once instead of letting them age out, and empties the
    // tank along with the emitter.
    a->Stop();
    EXPECT_EQ(a->IsEmpty(), 1);
    EXPECT_EQ(a->IsActive(), 0);
    EXPECT_EQ(Tank(a)->activeCount, 0);
    mOwned.clear();
}

// Repeats the simulation by hand and compares it frame by frame. Both sides must make the same
// random draws in the same order, so draws multiplied by a spread of 0 are kept: leaving one out
// would shift all later values. Forty frames cover 0.667 s, longer than the longest life of 0.4 s,
// so deaths are covered too.
TEST_F(EmitterTest, SimulationMatchesIndependentTable)
{
    KEmitterClass* c = Make("MaxPrt 50 PrtLife 0.3 PrtLifeBias 0.1\n"
                            "SECTION EMT { GAP { V 0.05 } INITVEL { V 10 } INITVEL BIAS { V 2 } INITDIR BIAS { X 0.5 } "
                            "  COLOR { X 100 Y 100 Z 100 } FORCE { Y -9.8 } }\n"
                            "SECTION PRT { COLOR BIAS { X 50 Y 50 Z 50 } }");
    KEmitterStd* e = Run(c);
    ASSERT_NE(e, nullptr);

    struct P
    {
        float age, life, vx, vy, vz, x, y, z;
        uint8_t rgb[3];
    };
    std::vector<P> live;
    Lcg r;
    // With next at 0 the first update already emits.
    float time = 0, next = 0;
    for (int32_t frame = 0; frame < 40; ++frame)
    {
        e->Update(kDt);
        time += kDt;
        std::vector<P> kept;
        for (P p : live)
        {
            p.age += kDt;
            // Age is tested before the particle moves, and reaching the life exactly counts as
            // dead.
            if (p.age >= p.life)
                continue;
            // The force changes the velocity first, and the new velocity then moves the particle.
            // Swapping the two would put y off by 9.8 * kDt * kDt, about 0.0027, per step, far
            // above the 1e-4 tolerance.
            p.vy += -9.8f * kDt;
            p.x += p.vx * kDt, p.y += p.vy * kDt, p.z += p.vz * kDt;
            // Survivors keep their birth order, because the comparison below pairs them with the
            // tank by index.
            kept.push_back(p);
        }
        live = kept;
        // Emission comes after ageing and moving, so a newborn shows age 0 and the start position
        // in its first frame.
        if (time >= next)
        {
            const float count = 1.0f + std::trunc(2.0f * r.Next() * 0.0f);
            ASSERT_EQ(count, 1.0f);
            P p{};
            p.life = 0.3f + r.Next() * 0.1f;
            // The default direction is +Y and only X has a spread here. Braced initialisers are
            // evaluated left to right, which fixes the order of the three draws. Y stays 1, so the
            // length below cannot be 0.
            float d[3] = {0 + r.Next() * 0.5f, 1 + r.Next() * 0.0f, 0 + r.Next() * 0.0f};
            const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (float& v : d)
                v /= l;
            // Each component draws a speed of its own between 8 and 12, so the velocity is not
            // simply one speed times the direction. The draw for z counts even though d[2] is 0.
            p.vx = (10 + r.Next() * 2) * d[0];
            p.vy = (10 + r.Next() * 2) * d[1];
            p.vz = (10 + r.Next() * 2) * d[2];
            // A random offset per component, kept twice in the particle's stored colour.
            for (uint8_t& channel : p.rgb)
            {
                // A draw of 0.2 gives a spread of 10 and a stored value of 100 + 10 + 10 = 120.
                // With spreads up to 50 either way the result stays within 0 to 200, so no
                // clamping is needed here.
                const float spread = r.Next() * 50.0f;
                float value = 100.0f + spread;
                value += spread;
                channel = uint8_t(int32_t(value));
            }
            p.x = 1, p.y = 2, p.z = 3;
            live.push_back(p);
            // Counted from the current time, not from the previous due time, so a late frame
            // delays the emissions after it. The gap's draw is the last one of an emission.
            next = time + 0.05f + 0.05f * 0.0f * r.Next();
        }
        const std::vector<Vector> tank = Entries<Vector>(e, kPTankPosition);
        const std::vector<Rgba> colours = Entries<Rgba>(e, kPTankColour);
        ASSERT_EQ(colours.size(), live.size());
        ASSERT_EQ(tank.size(), live.size()) << "frame " << frame;
        for (size_t i = 0; i < live.size(); ++i)
        {
            EXPECT_NEAR(tank[i].x, live[i].x, 1e-4f) << "frame " << frame << " particle " << i;
            EXPECT_NEAR(tank[i].y, live[i].y, 1e-4f) << "frame " << frame << " particle " << i;
            EXPECT_NEAR(tank[i].z, live[i].z, 1e-4f);
            EXPECT_EQ(colours[i].red, live[i].rgb[0]) << "frame " << frame << " particle " << i;
            EXPECT_EQ(colours[i].green, live[i].rgb[1]);
            EXPECT_EQ(colours[i].blue, live[i].rgb[2]);
            EXPECT_EQ(colours[i].alpha, 255);
        }
    }
    // Guards against a run that matches merely because both sides are empty.
    EXPECT_GE(live.size(), 3u);
    EXPECT_EQ(KfxGetSharedSeed(), r.seed) << "every draw in the same order";
    mOwned.clear();
}

// Checks how many particles live after a number of updates. The longest case covers 3.33 s, so
// with a life of 10 no particle dies and the count equals the emissions.
TEST_F(EmitterTest, EmissionCountsGapStartAndFullTank)
{
    struct Case
    {
        const char* body;
        int32_t frames;
        int32_t expected;
    };
    // Fractions of EMIT are cut off, so 2.5 gives 2, and a negative count gives none. With MaxPrt
    // 4 the second emission of 3 finds room for one. StartTime 2.0 is tested at 119 and 121
    // updates, leaving out 120, where the summed steps may round either way. An end before the
    // start emits nothing.
    const Case cases[] = {
        {"PrtLife 10 SECTION EMT { EMIT { V 1.0 } }", 1, 1},
        {"PrtLife 10 SECTION EMT { EMIT { V 2.5 } }", 1, 2},
        // GAP 0.2: emissions at times 1/60, then 13/60 (just past 0.2 + 1/60), 25/60.
        {"PrtLife 10", 30, 3},
        {"PrtLife 10 MaxPrt 4 SECTION EMT { EMIT { V 3 } }", 30, 4},
        {"PrtLife 10 StartTime 2.0", 119, 0},
        {"PrtLife 10 StartTime 2.0", 121, 1},
        {"PrtLife 10 StartTime 2.0 EndTime 1.0", 200, 0},
        {"PrtLife 10 SECTION EMT { EMIT { V -3 } }", 5, 0},
    };
    for (const Case& k : cases)
    {
        KEmitterClass* c = Make(k.body);
        KEmitterStd* e = Run(c);
        ASSERT_NE(e, nullptr);
        for (int32_t i = 0; i < k.frames; ++i)
            e->Update(kDt);
        EXPECT_EQ(e->mEmitter->activeCount, k.expected) << k.body;
        EXPECT_EQ(Tank(e)->activeCount, k.expected) << k.body;
    }
    // A life of 0 dies at its first update.
    KEmitterClass* dying = Make("PrtLife 10");
    // The parser refuses PrtLife 0, so the life is set on the prototype before an instance is made
    // from it.
    PrtStdEmitter::GetStandard(dying->mPrototypeEmitter)->life = 0;
    KEmitterStd* d = Run(dying);
    d->Update(kDt);
    EXPECT_EQ(d->mEmitter->activeCount, 1);
    d->Update(kDt);
    EXPECT_EQ(d->mEmitter->activeCount, 0);

    // After the start shift the emitter time starts over.
    KEmitterClass* c = Make("PrtLife 10 StartTime 2.0");
    KEmitterStd* e = Run(c);
    for (int32_t i = 0; i < 121; ++i)
        e->Update(kDt);
    // 121 updates are about 2.017 s. Less the start time of 2.0, that leaves roughly one step on
    // the emitter's clock.
    EXPECT_LT(e->mParams.standard->time, 0.1f);
    mOwned.clear();
}

TEST_F(EmitterTest, ColourBytesClamp)
{
    // The spread on Z makes the colour vary by particle, so bytes are written to the tank's
    // entries. Without it the colour would be one constant for the tank.
    KEmitterClass* c = Make("SECTION EMT { COLOR { X 300 Y -5 Z 100 } } SECTION PRT { COLOR BIAS { Z 1 } }");
    KEmitterStd* e = Run(c);
    e->Update(kDt);
    const std::vector<Rgba> colours = Entries<Rgba>(e, kPTankColour);
    ASSERT_EQ(colours.size(), 1u);
    // A bare conversion to a byte would wrap 300 to 44 and -5 to 251, hence the clamp.
    EXPECT_EQ(colours[0].red, 255);
    EXPECT_EQ(colours[0].green, 0);
    // The spread of up to 1 is applied twice, which allows 98 to 102.
    EXPECT_NEAR(colours[0].blue, 100, 2);
    // The second update finds the particle alive, so the clamp is also checked past its birth.
    e->Update(kDt);
    const std::vector<Rgba> updated = Entries<Rgba>(e, kPTankColour);
    ASSERT_GE(updated.size(), 1u);
    EXPECT_EQ(updated[0].red, 255);
    mOwned.clear();
}

TEST_F(EmitterTest, ValueSourcesFollowConstantAndTrack)
{
    // One emission of three particles: a LINEAR alpha evaluated at their shared age, a
    // CONSTANT colour keeping its birth value while the emitter's colour track moves on.
    KEmitterClass* c = Make("PrtLife 1 SECTION EMT { EMIT { V 3 } GAP { V 100 } "
                            "  COLOR { IMode LINEAR TIME 0 { X 10 Y 10 Z 10 } TIME 1 { X 210 Y 10 Z 10 } } }\n"
                            "SECTION PRT { ALPHA { IMode LINEAR TIME 0 { V 255 } TIME 1 { V 0 } } "
                            "  COLOR { IMode CONSTANT } }");
    KEmitterStd* e = Run(c);
    // Born in the first update, the particles are 30 steps or 0.5 s old after 31. The gap of 100
    // keeps a second emission out.
    for (int32_t i = 0; i < 31; ++i)
        e->Update(kDt);
    const std::vector<Rgba> colours = Entries<Rgba>(e, kPTankColour);
    ASSERT_EQ(colours.size(), 3u);
    for (const Rgba& colour : colours)
    {
        EXPECT_NEAR(colour.alpha, 127, 1) << "255 at age 0, 0 at age 1: half way";
        // At birth the emitter's time is 1/60, so red is 10 + 200/60, about 13. A colour still
        // following the track would be near 113 by now.
        EXPECT_NEAR(colour.red, 13, 1) << "the emitter's colour at the particles' birth";
    }
    mOwned.clear();
}

// Checks the helpers without an emitter. KfxStepSeedThree must equal three calls of KfxRandom,
// tried from seed 1 and again from the seed this reaches.
TEST(ParticleMath, SeedStepsAndTimeWarp)
{
    uint32_t seed = 1;
    for (int32_t i = 0; i < 3; ++i)
        KfxRandom(&seed);
    EXPECT_EQ(KfxStepSeedThree(1), seed);
    uint32_t stepped = seed;
    for (int32_t i = 0; i < 3; ++i)
        KfxRandom(&stepped);
    EXPECT_EQ(KfxStepSeedThree(seed), stepped);

    struct Case
    {
        float t, length, speed, acceleration, expected;
    };
    // The time is multiplied by the speed and then brought into the length: 0.75 * 2 = 1.5 becomes
    // 0.5, while 0.5 * 2 = 1 stays 1 because the upper end belongs to the range. Without a
    // positive length the time comes back unscaled.
    const Case cases[] = {
        {0.5f, 1.0f, 2.0f, 0.0f, 1.0f},   // ends in (0, L]
        {0.75f, 1.0f, 2.0f, 0.0f, 0.5f},  // wrapped once
        {5.0f, 0.0f, 2.0f, 0.0f, 5.0f},   // L = 0: no warp, no endless loop
        {5.0f, -1.0f, 2.0f, 1.0f, 5.0f},  // likewise with an acceleration
        {1e9f, 1e-6f, 1.0f, 1e-9f, 0.0f}, // bounded: finishes
    };
    for (const Case& c : cases)
    {
        const float t = KfxWarpTime(c.t, c.length, c.speed, c.acceleration);
        // The huge time with a tiny length has to return a finite number; its expected value in
        // the table is not compared.
        if (c.t < 1e8f)
            EXPECT_NEAR(t, c.expected, 1e-5f) << c.t << " " << c.length;
        else
            EXPECT_TRUE(std::isfinite(t));
    }
    EXPECT_EQ(KfxLoopTime(2.5f, 0.0f, true), 0.0f) << "REPEAT with L = 0";
    // Repeating keeps the remainder, 0.5 of 2.5. The call after it, without repeat, holds at the
    // length, 1.
    EXPECT_NEAR(KfxLoopTime(2.5f, 1.0f, true), 0.5f, 1e-6f);
    EXPECT_EQ(KfxLoopTime(2.5f, 1.0f, false), 1.0f);
}

} // namespace
