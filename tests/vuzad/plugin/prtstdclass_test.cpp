// Particle property tables and classes: sharing of equal tables, ids, reference counts,
// callback entries, emitter creation through the class callbacks, and what the engine's
// stop leaves behind.
#include "plugin_fixture.h"

#include "prtstdclass.h"
#include "prtstdemitter.h"
#include "prtstdproperty.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using plugintest::PluginTest;

// Exercises the lifetime rules of property tables, classes and emitters, which hold references on
// one another: an emitter on its class, a class on its table. The tests create these objects,
// follow the reference counts through each assignment and release, and use the allocations live
// under the plug-in's memory hint to show that nothing remains. They also cover the layout and ids
// of tables, callbacks that fail, the cached offsets and the state after the engine's stop.
// RingSize walks the circular list of live tables for them.
int32_t RingSize(PrtStdPropertyTable* ring)
{
    int32_t n = 0;
    // A ring has no null end, so the walk counts a node first and stops on returning to the start;
    // an empty ring is a null pointer and gives 0.
    if (PrtStdPropertyTable* t = ring)
        do
        {
            ++n;
            t = t->next;
        } while (t != ring);
    return n;
}

TEST(PrtStdSizes, StandardEmitterIs184AndTankBlock72BytesIn64BitMemoryAnd172And52InStreams)
{
    // The expected memory sizes hold for 8-byte pointers alone.
    static_assert(sizeof(void*) == 8);
    EXPECT_EQ(PrtStdEmitterProperty::kStandardSize, 184);
    EXPECT_EQ(PrtStdEmitterProperty::kTankSize, 72);
    struct Case
    {
        int32_t id, memory, stream;
    };
    // Conversion needs both the id and the size to match: id 9 with 184 bytes and id 1 with 172
    // stay as they are.
    const Case cases[] = {{1, 184, 172}, {6, 72, 52}, {2, 64, 64}, {8, 116, 116}, {9, 184, 184}, {1, 172, 172}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(PrtStdEmitterProperty::ToStreamSize(c.id, c.memory), c.stream) << c.id << " " << c.memory;
        // The reverse is checked where it is unambiguous. The last case is left out because 172
        // bytes for id 1 read back as 184, not 172.
        if (c.memory != c.stream || c.id > 6)
        {
            EXPECT_EQ(PrtStdEmitterProperty::FromStreamSize(c.id, c.stream), c.memory) << c.id;
        }
    }
}

TEST_F(PluginTest, EqualPairsInAnyOrderShareOneTableLaidOutByTheFirstRequest)
{
    StartPlugins();
    const int32_t ids[] = {1, 6, 2};
    const int32_t sizes[] = {PrtStdEmitterProperty::kStandardSize, PrtStdEmitterProperty::kTankSize, 64};
    PrtStdPropertyTable* a = PrtStdPropertyTable::Create(3, ids, sizes);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->refCount, 1);
    // There is one offset more than there are properties, and it holds the record size: 184, then
    // 184 + 72 = 256, then 256 + 64 = 320.
    EXPECT_EQ(std::vector<int32_t>(a->offsets, a->offsets + 4), (std::vector<int32_t>{0, 184, 256, 320}));
    EXPECT_EQ(PrtStdPropertyTable::GetOffset(a, 6), 184);
    // GetIndex gives the position within the table and GetOffset the byte offset; both answer -1
    // for an id the table lacks.
    EXPECT_EQ(PrtStdPropertyTable::GetIndex(a, 2), 2);
    EXPECT_EQ(PrtStdPropertyTable::GetOffset(a, 5), -1);
    EXPECT_EQ(PrtStdPropertyTable::GetIndex(a, 5), -1);

    const int32_t ids2[] = {2, 1, 6};
    const int32_t sizes2[] = {64, PrtStdEmitterProperty::kStandardSize, PrtStdEmitterProperty::kTankSize};
    // Ids and sizes are compared as pairs, so the reordered request finds the same table and adds
    // a reference. Callers must therefore ask for offsets and not derive them from their own
    // order.
    EXPECT_EQ(PrtStdPropertyTable::Create(3, ids2, sizes2), a);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(PrtStdPropertyTable::GetOffset(a, 2), 256) << "the first request's order";

    // A subset, a different size or a different count is another table.
    const int32_t sizes3[] = {64, PrtStdEmitterProperty::kStandardSize, 68};
    PrtStdPropertyTable* b = PrtStdPropertyTable::Create(3, ids2, sizes3);
    PrtStdPropertyTable* c = PrtStdPropertyTable::Create(2, ids, sizes);
    EXPECT_NE(b, a);
    EXPECT_NE(c, a);
    EXPECT_EQ(RingSize(PrtStdPropertyTable::GetRing()), 3);
    EXPECT_EQ(PrtStdPropertyTable::FindById(c->id), c);

    // Two requests were answered with this table, so the first release only lowers the count and
    // the second frees it. IsAlive may then still be asked about the old pointer.
    EXPECT_TRUE(PrtStdPropertyTable::Destroy(a));
    EXPECT_TRUE(PrtStdPropertyTable::IsAlive(a));
    EXPECT_TRUE(PrtStdPropertyTable::Destroy(a));
    EXPECT_FALSE(PrtStdPropertyTable::IsAlive(a));
    EXPECT_FALSE(PrtStdPropertyTable::Destroy(nullptr));
    EXPECT_TRUE(PrtStdPropertyTable::Destroy(b));
    EXPECT_TRUE(PrtStdPropertyTable::Destroy(c));
    EXPECT_EQ(PrtStdPropertyTable::GetRing(), nullptr);
    EXPECT_EQ(TestMemory::CountLive(PrtStd::kHint), 0u);
}

TEST_F(PluginTest, ASizeThatIsNotAMultipleOfFourNeverMatchesAndIsRoundedInTheLayout)
{
    StartPlugins();
    const int32_t ids[] = {0, 20};
    // A table keeps the requested size and a rounded one, and a new request is compared with the
    // rounded one. The request of 6 meets a stored 8, so even an identical request makes a second
    // table. The layout uses the rounded size: 16 + 8 = 24.
    const int32_t sizes[] = {16, 6};
    PrtStdPropertyTable* a = PrtStdPropertyTable::Create(2, ids, sizes);
    PrtStdPropertyTable* b = PrtStdPropertyTable::Create(2, ids, sizes);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->roundedSizes[1], 8);
    EXPECT_EQ(a->sizes[1], 6);
    EXPECT_EQ(a->offsets[2], 24);
    // The rounded size itself matches.
    const int32_t rounded[] = {16, 8};
    // Both tables match this request, and the one made last is returned.
    EXPECT_EQ(PrtStdPropertyTable::Create(2, ids, rounded), b) << "the most recent table is searched first";
    // Bad requests.
    const int32_t negative[] = {16, -4};
    EXPECT_EQ(PrtStdPropertyTable::Create(2, ids, negative), nullptr);
    EXPECT_EQ(PrtStdPropertyTable::Create(-1, ids, sizes), nullptr);
    // Zero properties are a valid request, even with null arrays, and give a record of zero bytes.
    // The tables of this test are not released here; the engine's stop frees them.
    PrtStdPropertyTable* empty = PrtStdPropertyTable::Create(0, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->offsets[0], 0);
}

TEST_F(PluginTest, TableIdsHashTheCountAndTheSumOfIdsOn32Bits)
{
    StartPlugins();
    struct Case
    {
        std::vector<int32_t> ids;
        uint32_t id;
    };
    // The expected ids combine 16 * (count + 1), the sum shifted right by 10 and the sum shifted
    // left by 10 with OR. For ids 1 and 6 that is 48, 0 and 7 << 10. The sum 3000 is the first to
    // leave something in the right shift, 2, and -2048 shifted right becomes -2, which sets the
    // bits above the lowest.
    const Case cases[] = {
        {{1, 6}, 48u | (7u << 10)},
        {{0, 1, 2, 3, 4, 5, 6, 7}, 144u | (28u << 10)},
        {{3000}, 32u | (3000u >> 10) | (3000u << 10)},
        {{-2048}, 0xFFFFFFFEu}, // the right shift keeps the sign
    };
    for (const Case& c : cases)
    {
        // Each property has the same size of 4, so the cases differ in their ids and count alone.
        const std::vector<int32_t> sizes(c.ids.size(), 4);
        PrtStdPropertyTable* t = PrtStdPropertyTable::Create(int32_t(c.ids.size()), c.ids.data(), sizes.data());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->id, c.id) << c.ids[0];
    }
}

TEST_F(PluginTest, ClassesCountTheirReferencesAndHoldOneOnTheirTable)
{
    StartPlugins();
    const int32_t ids[] = {0, 1};
    const int32_t sizes[] = {16, 12};
    const int32_t ids2[] = {0};
    PrtStdPropertyTable* table = PrtStdPropertyTable::Create(2, ids, sizes);
    PrtStdPropertyTable* other = PrtStdPropertyTable::Create(1, ids2, sizes);
    PrtStdParticleClass* particles = PrtStdParticleClass::Create();
    PrtStdEmitterClass* emitters = PrtStdEmitterClass::Create();
    ASSERT_NE(particles, nullptr);
    ASSERT_NE(emitters, nullptr);
    EXPECT_EQ(particles->refCount, 1);
    EXPECT_EQ(particles->numEntries, 0);
    EXPECT_NE(particles->id, 0u);
    EXPECT_NE(particles->id, emitters->id) << "ids are unique across both kinds";
    EXPECT_EQ(PrtStdParticleClass::FindById(particles->id), particles);
    // The id belongs to a particle class, so the search among emitter classes must miss it.
    EXPECT_EQ(PrtStdEmitterClass::FindById(particles->id), nullptr);
    EXPECT_EQ(PrtStdEmitterClass::FindById(emitters->id), emitters);

    EXPECT_EQ(PrtStdParticleClass::SetPropertyTable(particles, table), particles);
    // One reference is the test's and one the class's. The record size is taken over from the
    // table, 16 + 12 = 28.
    EXPECT_EQ(table->refCount, 2);
    EXPECT_EQ(particles->recordSize, 28);
    EXPECT_EQ(PrtStdParticleClass::FindByPropertyTable(table), particles);
    // The setter of the particle class also accepts an emitter class, which takes a reference of
    // its own.
    PrtStdParticleClass::SetPropertyTable(emitters, table);
    EXPECT_EQ(table->refCount, 3);
    // Replacing a table releases the old one, from 3 to 2, and takes the new one, from 1 to 2; the
    // record size follows to 16.
    PrtStdParticleClass::SetPropertyTable(particles, other);
    EXPECT_EQ(table->refCount, 2);
    EXPECT_EQ(other->refCount, 2);
    EXPECT_EQ(particles->recordSize, 16);
    EXPECT_EQ(PrtStdEmitterClass::FindByPropertyTable(table), emitters);

    // The class now has two references, so the first Destroy frees nothing and keeps the hold on
    // its table; the second frees the class and releases the table.
    PrtStdParticleClass::AddRef(particles);
    EXPECT_TRUE(PrtStdParticleClass::Destroy(particles));
    EXPECT_EQ(other->refCount, 2) << "still held";
    EXPECT_TRUE(PrtStdParticleClass::Destroy(particles));
    EXPECT_FALSE(PrtStdParticleClass::IsAlive(particles));
    EXPECT_EQ(other->refCount, 1);
    EXPECT_FALSE(PrtStdParticleClass::Destroy(particles)) << "a second release of a freed class does nothing";
    EXPECT_TRUE(PrtStdEmitterClass::Destroy(emitters));
    EXPECT_EQ(table->refCount, 1);
    PrtStdPropertyTable::Destroy(table);
    PrtStdPropertyTable::Destroy(other);
    EXPECT_EQ(TestMemory::CountLive(PrtStd::kHint), 0u);
}

// A callback used for its address: the tests compare slots with it and do not run it.
PrtStdBatch* Update(PrtStdEmitter*, PrtStdBatch* batch, void*)
{
    return batch;
}

TEST_F(PluginTest, AFailingSetCallbacksKeepsTheOldEntries)
{
    StartPlugins();
    PrtStdParticleClass* c = PrtStdParticleClass::Create();
    ASSERT_NE(c, nullptr);
    // Slots left at null stand for entries without that callback.
    PrtStdParticleCallbacks entries[2] = {};
    entries[0].slot[kPrtStdParticleUpdate] = Update;
    entries[1].slot[kPrtStdParticleRender] = Update;
    ASSERT_EQ(PrtStdParticleClass::SetCallbacks(c, 2, entries), c);
    PrtStdParticleCallbacks* kept = PrtStdParticleClass::Entries(c);
    ASSERT_NE(kept, entries) << "a copy";
    EXPECT_EQ(kept[1].slot[kPrtStdParticleRender], Update);

    // Refuses allocations made under the plug-in's hint alone. The new copy has to be obtained
    // before the old entries are given up, otherwise this failure would leave the class without
    // any.
    TestMemory::refuse = [](size_t, uint32_t hint) { return hint == PrtStd::kHint; };
    EXPECT_EQ(PrtStdParticleClass::SetCallbacks(c, 1, entries), nullptr);
    // Cleared before the next call, so that the negative count is refused for its own sake and not
    // for lack of memory.
    TestMemory::refuse = nullptr;
    EXPECT_EQ(PrtStdParticleClass::SetCallbacks(c, -1, entries), nullptr);
    EXPECT_EQ(c->numEntries, 2);
    // The very same block must remain, not just equal contents.
    EXPECT_EQ(PrtStdParticleClass::Entries(c), kept);
    EXPECT_EQ(kept[0].slot[kPrtStdParticleUpdate], Update);

    PrtStdEmitterClass* e = PrtStdEmitterClass::Create();
    PrtStdEmitterCallbacks emitterEntries[1] = {};
    EXPECT_EQ(PrtStdEmitterClass::SetCallbacks(e, 1, emitterEntries), e);
    // A count of zero is valid and removes the entries, unlike the negative count above.
    EXPECT_EQ(PrtStdEmitterClass::SetCallbacks(e, 0, nullptr), e);
    EXPECT_EQ(e->numEntries, 0);
    EXPECT_EQ(PrtStdEmitterClass::Entries(e), nullptr);
}

// ---- Emitters through the class callbacks --------------------------------------------------------------

std::vector<int> sCalls;
// Records its turn, and checks that the data pointer given to PrtStdEmitter::Create reaches the
// callback.
PrtStdEmitter* CreateA(Atomic*, PrtStdEmitter* e, void* data)
{
    sCalls.push_back(1);
    EXPECT_EQ(data, &sCalls);
    return e;
}
PrtStdEmitter* CreateB(Atomic*, PrtStdEmitter* e, void*)
{
    sCalls.push_back(2);
    return e;
}
// Null is the failing answer for the create and the destroy slot alike; the -1 shows where the
// sequence stopped.
PrtStdEmitter* Fail(Atomic*, PrtStdEmitter*, void*)
{
    sCalls.push_back(-1);
    return nullptr;
}

TEST_F(PluginTest, EmittersRunTheCreateAndDestroyCallbacksOfEveryEntryUntilOneFails)
{
    StartPlugins();
    const int32_t ids[] = {PrtStdEmitterProperty::kStandardId, PrtStdEmitterProperty::kTankId};
    const int32_t sizes[] = {PrtStdEmitterProperty::kStandardSize, PrtStdEmitterProperty::kTankSize};
    PrtStdPropertyTable* table = PrtStdPropertyTable::Create(2, ids, sizes);
    PrtStdEmitterClass* c = PrtStdEmitterClass::Create();
    PrtStdParticleClass::SetPropertyTable(c, table);
    // From here the class holds the only reference, so the table goes with it at the end.
    PrtStdPropertyTable::Destroy(table);
    // The create callbacks sit in entries 0 and 2 with a gap between them, which shows that an
    // empty slot is passed over and does not end the run.
    PrtStdEmitterCallbacks entries[3] = {};
    entries[0].slot[kPrtStdEmitterCreate] = CreateA;
    entries[2].slot[kPrtStdEmitterCreate] = CreateB;
    entries[1].slot[kPrtStdEmitterDestroy] = Fail;
    ASSERT_EQ(PrtStdEmitterClass::SetCallbacks(c, 3, entries), c);

    sCalls.clear();
    PrtStdEmitter* e = PrtStdEmitter::Create(c, &sCalls);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sCalls, (std::vector<int>{1, 2}));
    // The emitter holds a reference on its class for as long as it exists.
    EXPECT_EQ(c->refCount, 2);
    // An emitter on its own forms a ring of one.
    EXPECT_EQ(e->next, e);
    EXPECT_EQ(e->flags, 0u);
    ASSERT_NE(PrtStdEmitter::GetStandard(e), nullptr);
    EXPECT_EQ(PrtStdEmitter::GetStandard(e)->random, 0u) << "zeroed until the standard callbacks exist";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(PrtStdEmitter::GetStandard(e)) % 16, 0u);
    // The tank block follows the standard one directly, as the table's layout says, 184 bytes on.
    EXPECT_EQ(reinterpret_cast<char*>(PrtStdEmitter::GetTankBlock(e)) -
                  reinterpret_cast<char*>(PrtStdEmitter::GetStandard(e)),
              PrtStdEmitterProperty::kStandardSize);

    EXPECT_FALSE(PrtStdEmitter::Destroy(e)) << "a failing destroy callback keeps the emitter";
    // The class works on its own copy of the entries, so these changes have no effect until
    // SetCallbacks is called again. Entry 1 now fails on creation and no longer on destruction,
    // which lets the emitter be destroyed.
    entries[1].slot[kPrtStdEmitterDestroy] = nullptr;
    entries[1].slot[kPrtStdEmitterCreate] = Fail;
    PrtStdEmitterClass::SetCallbacks(c, 3, entries);
    EXPECT_TRUE(PrtStdEmitter::Destroy(e));
    EXPECT_FALSE(PrtStdEmitter::Destroy(e)) << "gone";
    EXPECT_EQ(c->refCount, 1);

    // The failing destroy callback left a -1 in the list, so it is emptied before the next
    // creation.
    sCalls.clear();
    EXPECT_EQ(PrtStdEmitter::Create(c, &sCalls), nullptr);
    // The failure in entry 1 ends the run, so CreateB in entry 2 is not reached.
    EXPECT_EQ(sCalls, (std::vector<int>{1, -1}));
    EXPECT_EQ(c->refCount, 1) << "a failed creation releases its class";
    PrtStdEmitterClass::Destroy(c);
    EXPECT_EQ(TestMemory::CountLive(PrtStd::kHint), 0u);
}

TEST_F(PluginTest, ReleasingACachedTableClearsTheOffsetCache)
{
    StartPlugins();
    const int32_t ids[] = {1, 6, 8};
    const int32_t sizes[] = {PrtStdEmitterProperty::kStandardSize, PrtStdEmitterProperty::kTankSize, 116};
    PrtStdPropertyTable* table = PrtStdPropertyTable::Create(3, ids, sizes);
    PrtStdEmitterClass* c = PrtStdEmitterClass::Create();
    PrtStdParticleClass::SetPropertyTable(c, table);
    PrtStdEmitter* e = PrtStdEmitter::Create(c, nullptr);
    ASSERT_NE(e, nullptr);
    // Fills the cache from the emitter's table, indexed by property id; ids missing from the table
    // get -1. The particle side stays null because this emitter has no particle class.
    PrtStd::RefreshOffsets(e);
    const PrtStdOffsetCache* cache = PrtStd::GetOffsets();
    EXPECT_EQ(cache->emitterTable, table);
    EXPECT_EQ(cache->emitterOffsets[1], 0);
    EXPECT_EQ(cache->emitterOffsets[6], 184);
    EXPECT_EQ(cache->emitterOffsets[8], 256);
    EXPECT_EQ(cache->emitterOffsets[2], -1);
    EXPECT_EQ(cache->particleTable, nullptr);

    // The test kept its own reference on the table, so releasing the emitter and the class does
    // not free it. The last release must also clear the cache, which would otherwise point at
    // freed memory and offer its offsets.
    PrtStdEmitter::Destroy(e);
    PrtStdEmitterClass::Destroy(c);
    EXPECT_EQ(cache->emitterTable, table) << "still held by the caller";
    PrtStdPropertyTable::Destroy(table);
    EXPECT_EQ(cache->emitterTable, nullptr);
    EXPECT_EQ(cache->emitterOffsets[6], -1);
}

// ---- The engine's stop ---------------------------------------------------------------------------------

TEST_F(PluginTest, StopFreesEveryTableClassAndEmitterAndLaterReleasesDoNothing)
{
    StartPlugins();
    const int32_t ids[] = {PrtStdEmitterProperty::kStandardId, PrtStdEmitterProperty::kTankId};
    const int32_t sizes[] = {PrtStdEmitterProperty::kStandardSize, PrtStdEmitterProperty::kTankSize};
    PrtStdPropertyTable* table = PrtStdPropertyTable::Create(2, ids, sizes);
    PrtStdEmitterClass* emitterClass = PrtStdEmitterClass::Create();
    PrtStdParticleClass* particleClass = PrtStdParticleClass::Create();
    PrtStdParticleClass::SetPropertyTable(emitterClass, table);
    PrtStdParticleClass::SetPropertyTable(particleClass, table);
    PrtStdEmitter* owned = PrtStdEmitter::Create(emitterClass, nullptr);
    // This one is attached to no atomic, so the stop has to find both kinds: emitters with an
    // owner and those without.
    PrtStdEmitter* loose = PrtStdEmitter::Create(emitterClass, nullptr);
    ASSERT_NE(owned, nullptr);
    ASSERT_NE(loose, nullptr);
    // The standard block starts out zeroed, so the particle limit is set before the tank is
    // created.
    PrtStdEmitter::GetStandard(owned)->maxParticles = 16;
    ASSERT_EQ(PrtStdEmitter::CreatePTank(owned), owned);
    // A particle atomic kept past the stop: the engine's close destroys it afterwards.
    Atomic* atomic = Atomic::Create();
    ASSERT_NE(atomic, nullptr);
    PrtStdAtomic::AddEmitter(atomic, owned);
    EXPECT_EQ(PrtStdAtomic::GetEmitters(atomic), owned);
    EXPECT_EQ(owned->owner, atomic);
    // Something has to be live before the stop, or the zero counts after it would prove nothing.
    EXPECT_GT(TestMemory::CountLive(PrtStd::kHint), 0u);
    EXPECT_GT(TestMemory::CountLive(PTank::kRecordHint), 0u);

    ASSERT_EQ(Engine::Stop(), 1);
    EXPECT_EQ(PrtStdPropertyTable::GetRing(), nullptr);
    EXPECT_EQ(PrtStdParticleClass::GetRing(), nullptr);
    EXPECT_EQ(PrtStdEmitterClass::GetRing(), nullptr);
    EXPECT_EQ(TestMemory::CountLive(PrtStd::kHint), 0u);
    EXPECT_EQ(TestMemory::CountLive(PrtStd::kScratchHint), 0u);
    EXPECT_EQ(TestMemory::CountLive(PTank::kRecordHint), 0u) << "the emitter's tank went with it";
    // These pointers refer to freed memory, so the release functions have to recognise them as
    // gone without reading through them, and answer false.
    EXPECT_FALSE(PrtStdPropertyTable::Destroy(table));
    EXPECT_FALSE(PrtStdEmitterClass::Destroy(emitterClass));
    EXPECT_FALSE(PrtStdParticleClass::Destroy(particleClass));
    EXPECT_FALSE(PrtStdEmitter::Destroy(loose));

    // The next start begins empty and works as before.
    ASSERT_EQ(Engine::Start(), 1);
    PrtStdPropertyTable* again = PrtStdPropertyTable::Create(2, ids, sizes);
    ASSERT_NE(again, nullptr);
    // A count of 1 shows that the equal table from before the stop was not found again.
    EXPECT_EQ(again->refCount, 1);
    PrtStdPropertyTable::Destroy(again);
}

} // namespace
