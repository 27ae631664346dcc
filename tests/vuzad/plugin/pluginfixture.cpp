// Test helpers for the engine plug-ins and toolkits.
#include "pluginfixture.h"

#include "animation.h"
#include "engine.h"
#include "hierarchy.h"
#include "random.h"
#include "splinecurve.h"
#include "userdata.h"
#include "world.h"

// Starts the engine for plug-in tests and feeds readers with damaged input. SetUp attaches a fixed
// set of plug-ins between Init and Open, while SetUpWith remembers one attach function and hands
// over to Restart, which can repeat that start with other flags. SweepMutations is independent of
// the engine and passes a fresh damaged copy of its input to the callback on each round.
void PluginFixture::SetUp()
{
    EngineFixture::SetUp();
    ASSERT_NE(Engine::Init(TestMemory::Functions(), 0, 0), 0);
    ASSERT_EQ(World::Attach(), 1);
    ASSERT_EQ(Random::Attach(), 1);
    ASSERT_EQ(Animation::Attach(), 1);
    ASSERT_EQ(Hierarchy::Attach(), 1);
    ASSERT_EQ(UserData::Attach(), 1);
    ASSERT_EQ(SplineCurve::Attach(), 1);
    ASSERT_EQ(Engine::Open(&mWindow), 1);
    ASSERT_EQ(Engine::Start(), 1);
}

void PluginFixture::SetUpWith(int32_t (*attachPlugin)(), uint32_t engineFlags)
{
    EngineFixture::SetUp();
    // Stored before Restart, which calls it without a null check; a test therefore has to go
    // through SetUpWith before it calls Restart.
    mAttachPlugin = attachPlugin;
    Restart(engineFlags);
}

void PluginFixture::Restart(uint32_t engineFlags)
{
    // The first start and later ones share this path, so a running engine is shut down before
    // Init.
    ShutDownEngine();
    ASSERT_NE(Engine::Init(TestMemory::Functions(), engineFlags, 0), 0);
    ASSERT_EQ(World::Attach(), 1);
    ASSERT_EQ(Animation::Attach(), 1);
    ASSERT_EQ(Hierarchy::Attach(), 1);
    ASSERT_EQ(mAttachPlugin(), 1);
    ASSERT_EQ(Engine::Open(&mWindow), 1);
    ASSERT_EQ(Engine::Start(), 1);
}

void SweepMutations(const std::vector<uint8_t>& bytes, int count, const std::function<void(std::vector<uint8_t>&)>& read,
                    size_t protectedPrefix)
{
    // The fixed, nonzero start makes each run produce the same mutations, so a failure can be
    // repeated. A zero state would stay zero under these shifts.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const size_t span = bytes.size() - protectedPrefix;
    // With nothing beyond the protected prefix the loop is skipped, which also avoids a remainder
    // by zero below.
    for (int i = 0; i < count && span > 0; ++i)
    {
        std::vector<uint8_t> copy = bytes;
        const int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e)
        {
            const size_t at = protectedPrefix + size_t(next() % span);
            switch (next() % 4)
            {
            case 0:
                copy[at] ^= uint8_t(1u << (next() % 8));
                break;
            case 1:
                copy[at] = uint8_t(next());
                break;
            case 2:
            {
                // Lengths and counts are words: the extremes find unchecked ones.
                static const uint32_t kWords[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 36, 0x10000};
                const uint32_t w = kWords[next() % 7];
                // The word is written low byte first and stops at the end: two bytes before it,
                // just the two low bytes land.
                for (size_t b = 0; b < 4 && at + b < copy.size(); ++b)
                    copy[at + b] = uint8_t(w >> (8 * b));
                break;
            }
            default:
                copy.resize(at);
                break;
            }
            // A cut exactly at the prefix leaves nothing to change, so the remaining edits are
            // dropped.
            if (copy.size() <= protectedPrefix)
                break;
        }
        read(copy);
    }
}
