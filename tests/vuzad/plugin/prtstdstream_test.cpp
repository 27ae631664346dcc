// The particle atomic stream format: records carrying their tables and classes, shared again
// on reading; standard property blocks; the older format's fix-up; classes bound to the
// tables of their own record; damaged records; and a mutated-stream sweep.
#include "prtstd_fixture.h"

#include "error.h"
#include "memory.h"
#include "pluginfixture.h"
#include "stream.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using EP = PrtStdEmitterProperty;

// Counts the nodes of a circular list by walking from the given node until the walk returns to it.
// A null ring counts as 0, and a lone table linked to itself counts as 1 because the loop body
// runs before the comparison.
int RingSize(PrtStdPropertyTable* ring)
{
    int n = 0;
    if (PrtStdPropertyTable* t = ring)
        do
        {
            ++n;
            t = t->next;
        } while (t != ring);
    return n;
}

// The same walk for emitter and particle classes. The link is a PrtStdClassRecord pointer for both
// kinds, so C has to convert to that type for the loop to meet its start again.
template <typename C> int ClassRingSize(C* ring)
{
    int n = 0;
    if (PrtStdClassRecord* c = ring)
        do
        {
            ++n;
            c = c->next;
        } while (c != ring);
    return n;
}

// Reads a 32-bit word at a byte offset in host order. The copy avoids any alignment demand on the
// offset; the caller must keep at + 4 within the buffer, as nothing is checked here.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t w;
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

// Tests write an atomic to bytes, drop every live object, then read the bytes back, so whatever
// the plug-in's rings hold afterwards came from the read alone.
class ParticleStreams : public plugintest::PrtStdTest
{
protected:
    /// The atomic's plug-in data as its extension callbacks write it.
    static std::vector<uint8_t> Write(Atomic* a)
    {
        // The size is asked for before writing because the writer takes it as an argument.
        // Comparing it with the bytes produced keeps the size query and the writer in step.
        const int32_t size = PrtStdAtomic::StreamGetSize(a, 0, 0);
        Stream* s = Stream::Open(kStreamMemory, kStreamWrite, nullptr);
        EXPECT_EQ(PrtStdAtomic::StreamWrite(s, size, a, 0, 0), s);
        std::vector<uint8_t> bytes = CloseWriter(s);
        EXPECT_EQ(bytes.size(), size_t(size));
        return bytes;
    }

    /// A new atomic read from the bytes (destroyed by the fixture), or null.
    Atomic* Read(std::vector<uint8_t>& bytes)
    {
        Atomic* a = Atomic::Create();
        Stream* s = OpenReader(bytes);
        // The whole buffer is passed as the extension's length, since Write stores the bare
        // plug-in data with no chunk header of its own. Success is the stream itself coming back.
        const bool ok = PrtStdAtomic::StreamRead(s, int32_t(bytes.size()), a, 0, 0) == s;
        Stream::Close(s, nullptr);
        if (!ok)
        {
            // A failed atomic is destroyed here and not registered, so a caller can check the
            // rings straight away for anything the failed read left.
            Atomic::Destroy(a);
            return nullptr;
        }
        mParticleAtomics.push_back(a);
        return a;
    }

    /// Everything made so far destroyed, so a read starts from an empty plug-in.
    void DropAll()
    {
        // Atomics go first because their emitters hold references to the classes, and the classes
        // in turn hold the tables. Each list is cleared after its loop so that nothing is
        // destroyed a second time later.
        for (Atomic* a : mParticleAtomics)
            Atomic::Destroy(a);
        mParticleAtomics.clear();
        for (PrtStdEmitterClass* c : mEmitterClasses)
            PrtStdEmitterClass::Destroy(c);
        mEmitterClasses.clear();
        for (PrtStdParticleClass* c : mParticleClasses)
            PrtStdParticleClass::Destroy(c);
        mParticleClasses.clear();
        // Tables are not destroyed by hand: they must vanish with their last class. A failure here
        // returns from this helper only, and the calling test runs on.
        ASSERT_EQ(PrtStdPropertyTable::GetRing(), nullptr);
    }

    /// An atomic whose emitter carries every standard property with recognisable values.
    Atomic* Full()
    {
        Atomic* a = ParticleAtomic(EmitterClass({1, 2, 3, 4, 5, 6, 8}), ParticleClass({0, 1, 2, 5, 6}), 32);
        PrtStdEmitter* e = PrtStdAtomic::GetEmitters(a);
        PrtStdEmitterStd* s = PrtStdEmitter::GetStandard(e);
        s->random = 77;
        s->maxParticles = 40;
        s->force = {0, -9.8f, 0};
        s->emitBox = {1, 2, 3};
        s->gap = 0.25f;
        s->emitCount = 4;
        s->emitCountBias = 2;
        s->life = 3;
        s->direction = {0, 1, 0};
        s->size = {0.5f, 0.75f};
        s->colour = {10, 20, 30, 40};
        s->rotationRate = 2.5f;
        s->texCoords[3] = {0.125f, 0.375f};
        // Each float gets a value that tells its property and index, for example 300, 301, 302 for
        // property 3, so a swapped or shifted block shows up in a comparison.
        for (int32_t id : {2, 3, 4, 5})
        {
            auto* f = static_cast<float*>(PrtStdEmitter::GetProperty(e, id));
            for (int32_t i = 0; i < EP::MinimumSize(id) / 4; ++i)
                f[i] = float(id * 100 + i);
        }
        auto* m = static_cast<char*>(PrtStdEmitter::GetProperty(e, EP::kMatrixId));
        // The matrix property holds the engine matrix, then twelve floats (48 bytes), then a
        // 32-bit enable word, which is why the word is copied to sizeof(Matrix) + 48 below.
        auto* dirs = reinterpret_cast<float*>(m + sizeof(Matrix));
        for (int i = 0; i < 12; ++i)
            dirs[i] = float(i) * 0.5f;
        int32_t enable = 1;
        std::memcpy(m + sizeof(Matrix) + 48, &enable, 4);
        PrtStdTankBlock* block = PrtStdEmitter::GetTankBlock(e);
        // These five settings all differ from the values a new tank block starts with (full masks,
        // blends of 2, vertex alpha 1), so a block left unread cannot pass for a restored one.
        block->updateMask = 0xABCD;
        block->emitMask = 0x1234;
        block->sourceBlend = 5;
        block->destBlend = 6;
        block->vertexAlpha = 0;
        return a;
    }

    // Writes just the standard property blocks of one emitter, without record header, tables or
    // classes. Two emitters can then be compared by their bytes, whatever their addresses are.
    static std::vector<uint8_t> StandardBlocks(PrtStdEmitter* e)
    {
        int32_t size = 0;
        PrtStdEmitterStd::StreamGetSize(nullptr, e, &size);
        Stream* s = Stream::Open(kStreamMemory, kStreamWrite, nullptr);
        EXPECT_EQ(PrtStdEmitterStd::StreamWrite(nullptr, e, s), e);
        std::vector<uint8_t> bytes = CloseWriter(s);
        EXPECT_EQ(bytes.size(), size_t(size));
        return bytes;
    }
};

TEST_F(ParticleStreams, TwoEmittersOfTheSameClassesWriteEverythingTwiceAndReadBackToOneOfEach)
{
    StartPlugins();
    PrtStdEmitterClass* ec = EmitterClass({1, 6});
    PrtStdParticleClass* pc = ParticleClass({0, 1, 6});
    Atomic* a = ParticleAtomic(ec, pc, 8);
    // The second emitter uses the very same class objects, which is what lets the test tell
    // sharing from copying after the read.
    PrtStdEmitter* second = PrtStdEmitter::Create(ec, nullptr);
    PrtStdEmitter::SetParticleClass(second, pc, 8);
    PrtStdAtomic::AddEmitter(a, second);
    std::vector<uint8_t> bytes = Write(a);

    // Header, then two records of 20 bytes, four chunks (two tables, two classes) and the
    // standard blocks (156 + 20).
    EXPECT_EQ(Word(bytes, 0), 0x3000002u);
    // A table is its id and count (8 bytes) plus 8 bytes for each property, an id and a size. Two
    // properties take 24 bytes and three take 32, so both tables come to 56.
    const size_t tables = 8 + 8 * 2 + 8 + 8 * 3;
    // Chunk headers are 12 bytes and each class body 8, giving 20 + 48 + 56 + 16 + 156 + 20 = 316
    // for a record and 4 + 2 * 316 = 636 for the stream.
    const size_t record = 20 + 4 * 12 + tables + 16 + 156 + 20;
    ASSERT_EQ(bytes.size(), 4 + 2 * record);
    // The records start at 4 and 320. In each, word 0 is the emitter class id, word 2 the particle
    // class id and word 4 the flag for carried classes; the word at 20 is the type of the first
    // table's chunk.
    for (size_t r : {size_t(4), 4 + record})
    {
        EXPECT_EQ(Word(bytes, r), ec->id);
        EXPECT_EQ(Word(bytes, r + 8), pc->id);
        EXPECT_EQ(Word(bytes, r + 16), 1u);
        EXPECT_EQ(Word(bytes, r + 20), 37u);
    }

    DropAll();
    Atomic* b = Read(bytes);
    ASSERT_NE(b, nullptr);
    // Four tables and four classes were in the stream. The second record must find those made for
    // the first, which leaves two tables and one class of each kind.
    EXPECT_EQ(RingSize(PrtStdPropertyTable::GetRing()), 2);
    EXPECT_EQ(ClassRingSize(PrtStdEmitterClass::GetRing()), 1);
    EXPECT_EQ(ClassRingSize(PrtStdParticleClass::GetRing()), 1);
    PrtStdEmitter* last = PrtStdAtomic::GetEmitters(b);
    ASSERT_NE(last, nullptr);
    // The emitters form a ring: with two of them, the next one differs from the start and the one
    // after that is the start again.
    ASSERT_NE(last->next, last);
    EXPECT_EQ(last->next->next, last);
    EXPECT_EQ(last->emitterClass, last->next->emitterClass);
    // One reference for each emitter and no more. A reference kept by the reader itself would make
    // this 3 and the class would outlive its atomics.
    EXPECT_EQ(last->emitterClass->refCount, 2);
    EXPECT_EQ(last->particleClass->refCount, 2);
    // Only the class holds its table by now, so destroying the class is enough to free it.
    EXPECT_EQ(last->emitterClass->table->refCount, 1);
    EXPECT_EQ(last->particleClass->table->refCount, 1);
    EXPECT_TRUE(last->flags & kPrtStdEmitterFlagFromStream);
    EXPECT_EQ(b->renderCallback, PrtStdAtomic::Render);
    // Classes made by the read get the standard callbacks and update.
    ASSERT_TRUE(Step(b, 0.1f));
}

TEST_F(ParticleStreams, StandardPropertyBlocksRoundTripByteForByte)
{
    StartPlugins();
    Atomic* a = Full();
    // Taken while the source emitter is alive; DropAll destroys it before the comparison.
    const std::vector<uint8_t> before = StandardBlocks(PrtStdAtomic::GetEmitters(a));
    // Seven blocks, one for each property of the emitter class, 480 bytes in all.
    EXPECT_EQ(before.size(), size_t(156 + 64 + 64 + 128 + 32 + 16 + 20));
    std::vector<uint8_t> bytes = Write(a);
    DropAll();
    Atomic* b = Read(bytes);
    ASSERT_NE(b, nullptr);
    PrtStdEmitter* e = PrtStdAtomic::GetEmitters(b);
    EXPECT_EQ(StandardBlocks(e), before);
    // Equal bytes would not reveal a field that both the writer and the reader skip, so a few
    // values set by Full are also read directly.
    EXPECT_EQ(PrtStdEmitter::GetStandard(e)->rotationRate, 2.5f);
    EXPECT_EQ(PrtStdEmitter::GetStandard(e)->colour.blue, 30);
    // The batch size travels in the record's own header and not in the standard blocks, so the
    // byte comparison does not cover it.
    EXPECT_EQ(e->batchSize, 32);
}

TEST_F(ParticleStreams, AnOlderStreamGrowsTheStandardEmitterAndLeavesTheRotationRateAtZero)
{
    StartPlugins();
    Atomic* a = Full();
    // The write version is shared by the whole plug-in, so it is put back to 3 right after the
    // write; otherwise later streams would be written in the older format too.
    PrtStd::SetWriteVersion(2);
    std::vector<uint8_t> bytes = Write(a);
    PrtStd::SetWriteVersion(3);
    EXPECT_EQ(Word(bytes, 0) >> 24, 2u);
    // The emitter table's first size as written: the older 168 bytes.
    const size_t emitterTable = 4 + 20 + 12 + (8 + 8 * 5) + 12;
    // The emitter table's body starts at 4 + 20 + 12 + 48 + 12 = 96, behind the particle class's
    // table of five properties. Its id comes first and its count of 7 at 100.
    EXPECT_EQ(Word(bytes, emitterTable + 4), 7u);
    // All seven ids come before the first size, which puts that size at 96 + 8 + 28 = 132.
    EXPECT_EQ(Word(bytes, emitterTable + 8 + 7 * 4), 168u);
    DropAll();
    Atomic* b = Read(bytes);
    ASSERT_NE(b, nullptr);
    PrtStdEmitter* e = PrtStdAtomic::GetEmitters(b);
    const PrtStdPropertyTable* t = e->emitterClass->table;
    // The table read must carry the current size and not the stored 168, because the emitter's
    // memory is laid out from it and the standard emitter is used at its full size.
    EXPECT_EQ(t->sizes[PrtStdPropertyTable::GetIndex(t, EP::kStandardId)], EP::kStandardSize);
    // Full set 2.5, which the older format does not carry. The zero shows that the added tail is
    // initialised and not left as allocated.
    EXPECT_EQ(PrtStdEmitter::GetStandard(e)->rotationRate, 0.0f);
    EXPECT_EQ(PrtStdEmitter::GetStandard(e)->maxParticles, 40);
    // The blocks after the standard emitter are still read in step.
    EXPECT_EQ(PrtStdEmitter::GetTankBlock(e)->emitMask, 0x1234u);
    // The version being read is also plug-in-wide state, and it must be back at 0 once the read is
    // over.
    EXPECT_EQ(PrtStd::GetStreamVersion(), 0);
}

TEST_F(ParticleStreams, AnAtomicWithoutEmittersWritesNothing)
{
    StartPlugins();
    Atomic* a = Atomic::Create();
    EXPECT_EQ(PrtStdAtomic::StreamGetSize(a, 0, 0), 0);
    // Asked through the registry as well, so the registered callbacks agree that such an atomic
    // adds no extension data at all.
    EXPECT_EQ(PluginRegistry::GetExtensionSize(Atomic::Registry(), a), 0);
    Atomic::Destroy(a);
}

TEST_F(ParticleStreams, ClassesAreBoundToTheTablesOfTheirOwnRecordWhateverTheIdsSay)
{
    StartPlugins();
    // {1, 6} and {0, 7} hash to one table id.
    PrtStdEmitterClass* ec = EmitterClass({1, 6});
    PrtStdParticleClass* pc = ParticleClass({0, 7});
    // The test depends on this collision: with distinct table ids, a lookup by id alone would find
    // the right table anyway.
    ASSERT_EQ(ec->table->id, pc->table->id);
    Atomic* a = ParticleAtomic(ec, pc, 4);
    std::vector<uint8_t> bytes = Write(a);
    // Saved now because DropAll frees the class that holds it.
    const uint32_t storedId = ec->id;
    DropAll();
    // An unrelated live class that has the stored emitter class id.
    PrtStdEmitterClass* other = EmitterClass({9});
    // The record's emitter class id and the emitter class chunk's (after two 2-property
    // tables and the particle class).
    const size_t classChunk = 4 + 20 + 2 * (12 + 8 + 16) + (12 + 8) + 12;
    // Checks the computed offset, 4 + 20 + 72 + 20 + 12 = 128, before anything is overwritten
    // there.
    ASSERT_EQ(Word(bytes, 4), storedId);
    ASSERT_EQ(Word(bytes, classChunk), storedId);
    // Both places get the same new id, so the record still agrees with itself while clashing with
    // a live class whose table has only property 9.
    std::memcpy(bytes.data() + 4, &other->id, 4);
    std::memcpy(bytes.data() + classChunk, &other->id, 4);
    Atomic* b = Read(bytes);
    ASSERT_NE(b, nullptr);
    PrtStdEmitter* e = PrtStdAtomic::GetEmitters(b);
    EXPECT_NE(e->emitterClass, other);
    // Property 6 is second in {1, 6} and property 7 second in {0, 7}. Had the equal table ids led
    // both classes to one table, one of these lookups would fail.
    EXPECT_EQ(PrtStdPropertyTable::GetIndex(e->emitterClass->table, 6), 1);
    EXPECT_EQ(PrtStdPropertyTable::GetIndex(e->particleClass->table, 7), 1);
    EXPECT_NE(PrtStdEmitter::GetTankBlock(e), nullptr);
}

TEST_F(ParticleStreams, ADamagedRecordFailsTheAtomicAndLeavesNothingBehind)
{
    StartPlugins();
    PrtStdEmitterClass* ec = EmitterClass({1, 6});
    PrtStdParticleClass* pc = ParticleClass({0, 1});
    Atomic* a = ParticleAtomic(ec, pc, 8);
    PrtStdEmitter* second = PrtStdEmitter::Create(ec, nullptr);
    PrtStdEmitter::SetParticleClass(second, pc, 8);
    PrtStdAtomic::AddEmitter(a, second);
    std::vector<uint8_t> bytes = Write(a);
    DropAll();
    struct Case
    {
        // One damage: the label shown on failure, the byte offset to overwrite and the 32-bit
        // value put there.
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Offsets follow the layout of the first record at 4. The header claims 0x50 records where two
    // exist, the batch size becomes -16, and the count at offset 40 says 3 in a chunk sized for
    // two properties.
    const Case cases[] = {
        {"count beyond the data", 0, 0x3000050u},
        {"newer version", 0, 0x4000002u},
        {"negative batch size", 4 + 12, 0xFFFFFFF0u},
        {"classes flag neither 0 nor 1", 4 + 16, 2u},
        {"table count over its chunk", 4 + 20 + 12 + 4, 3u},
        {"first table not a property table", 4 + 20, 6u},
    };
    for (const Case& c : cases)
    {
        // Each case damages a fresh copy, so one case cannot fail because of the one before it.
        std::vector<uint8_t> copy = bytes;
        std::memcpy(copy.data() + c.at, &c.value, 4);
        EXPECT_EQ(Read(copy), nullptr) << c.what;
        EXPECT_EQ(PrtStdPropertyTable::GetRing(), nullptr) << c.what;
        EXPECT_EQ(PrtStdEmitterClass::GetRing(), nullptr) << c.what;
    }
    // Cut inside the second record: the first one read is not kept either.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 8);
    // The eight bytes are taken from the second record's last block. By then the first record has
    // been read whole, so its emitter, classes and tables have to be undone.
    EXPECT_EQ(Read(cut), nullptr);
    EXPECT_EQ(PrtStdEmitterClass::GetRing(), nullptr);
}

TEST_F(ParticleStreams, AMissingTextureReadsAsNoneButATextureFlagWithoutItsChunkFails)
{
    StartPlugins();
    Atomic* a = ParticleAtomic(EmitterClass({1}), ParticleClass({0}), 4);
    PrtStdEmitter* e = PrtStdAtomic::GetEmitters(a);
    Texture* t = Texture::Create(Raster::Create(2, 2, 0, kRasterTypeTexture));
    Texture::SetName(t, "nowhere_to_be_found");
    // The pointer is stored without taking a reference, so the test still owns the texture. It is
    // cleared again before Texture::Destroy, and the emitter never points to a destroyed texture
    // when DropAll runs.
    PrtStdEmitter::GetStandard(e)->texture = t;
    std::vector<uint8_t> bytes = Write(a);
    PrtStdEmitter::GetStandard(e)->texture = nullptr;
    Texture::Destroy(t);
    DropAll();
    Atomic* b = Read(bytes);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PrtStdEmitter::GetStandard(PrtStdAtomic::GetEmitters(b))->texture, nullptr);

    // The texture chunk's type changed: the flag finds no chunk.
    std::vector<uint8_t> copy = bytes;
    // Looks for the texture chunk's type directly after a presence flag of 1. The search starts at
    // 4 so that the word before exists, and only the first match is changed. Without a match the
    // copy would read normally and the check below would fail.
    for (size_t at = 4; at + 4 <= copy.size(); at += 4)
        if (Word(copy, at) == kChunkTexture && Word(copy, at - 4) == 1u)
        {
            const uint32_t other = 0x7777;
            std::memcpy(copy.data() + at, &other, 4);
            break;
        }
    EXPECT_EQ(Read(copy), nullptr);
}

TEST_F(ParticleStreams, MutatedStreamsAreReadSafely)
{
    StartPlugins();
    Atomic* a = Full();
    // A second emitter of the same classes makes the sweep cover the sharing between records as
    // well as a single record.
    PrtStdEmitter* second = PrtStdEmitter::Create(PrtStdAtomic::GetEmitters(a)->emitterClass, nullptr);
    PrtStdEmitter::SetParticleClass(second, PrtStdAtomic::GetEmitters(a)->particleClass, 8);
    PrtStdAtomic::AddEmitter(a, second);
    const std::vector<uint8_t> bytes = Write(a);
    DropAll();
    SweepMutations(bytes, 3000, [](std::vector<uint8_t>& copy) {
        Atomic* b = Atomic::Create();
        Stream* s = OpenReader(copy);
        // The result is ignored on purpose: a mutation may leave a readable stream or a broken
        // one. Either way the atomic must be fit to destroy afterwards.
        PrtStdAtomic::StreamRead(s, int32_t(copy.size()), b, 0, 0);
        Stream::Close(s, nullptr);
        Atomic::Destroy(b);
        Error e;
        Error::Get(&e);
    });
    // One check after the whole sweep is enough, since a table or class leaked by any mutation
    // would still be in its ring.
    EXPECT_EQ(PrtStdPropertyTable::GetRing(), nullptr);
    EXPECT_EQ(PrtStdEmitterClass::GetRing(), nullptr);
    EXPECT_EQ(PrtStdParticleClass::GetRing(), nullptr);
}

} // namespace
