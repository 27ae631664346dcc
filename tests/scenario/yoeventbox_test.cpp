// The event-box file: the writer's bytes read back and written again, objects of unknown
// kinds, and truncated or garbled files refused whole without leaks.
#include "eboxtestkinds.h"
#include "eventboxwriter.h"
#include "hbchunkstream.h"
#include "skeletonwriter.h"
#include "yoeventbox.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using eboxtest::Trace;
using Obj = EBoxObjectEntry;

// The tag travels as the object's only own field, so a test can name each action it expects to
// read back. The delay is stored separately and comes back as mDelay.
Obj Act(int32_t tag, float delay = 0.0f)
{
    return Obj::Action("TESTACTION", delay, Obj::Int(tag));
}

// The flag identifies the condition after reading, while expected is the result it is compared
// with. Cond(2, 0) reads back as mFlag 2 and mExpected 0.
Obj Cond(int32_t flag, int32_t expected = 1)
{
    return Obj::Condition("TESTCOND", expected, Obj::Int(flag));
}

// Sizes are full extents, not half extents. The reader turns them into bounds around the centre,
// so a centre of -10 with a size of 10 gives a min of -15. The three lists start empty and are
// filled by the caller.
EBoxEntry Box(float x, float y, float z, float sx, float sy, float sz, int32_t mode)
{
    EBoxEntry box;
    box.centre[0] = x, box.centre[1] = y, box.centre[2] = z;
    box.size[0] = sx, box.size[1] = sy, box.size[2] = sz;
    box.mode = mode;
    return box;
}

/// Three boxes: conditions with actions and else-actions; actions only; no conditions but
/// else-actions (which the file cannot hold).
std::vector<EBoxEntry> Sample()
{
    // Tags are unique across the three boxes (10 to 12, 20 to 22, 30 and 31), so an action that
    // lands in the wrong list or box shows up in the comparison.
    EBoxEntry full = Box(0, 0, 0, 100, 50, 20, 0x14);
    full.conditions = {Cond(1), Cond(2, 0)};
    full.actions = {Act(10, 2.0f), Act(11)};
    full.elseActions = {Act(12)};
    EBoxEntry plain = Box(500, -10, 30, 10, 10, 10, 0x84);
    plain.actions = {Act(20), Act(21), Act(22)};
    EBoxEntry lost = Box(-300, 0, 0, 1, 2, 3, 8);
    lost.actions = {Act(30)};
    lost.elseActions = {Act(31)};
    return {full, plain, lost};
}

// Wraps bytes in a chunk stream for one reading pass. The buffer is handed to the stream and
// nothing here deletes it. Reading moves the position, so a second read needs a new Reader.
struct Reader
{
    explicit Reader(const std::vector<uint8_t>& bytes) : stream(new VectorStreamBuf(bytes)) {}
    HbMChunkStream stream;
};

// Collects the tags in list order, so comparing the result checks count, order and identity at
// once. The cast is unchecked: use it just on lists whose objects were all made by the TESTACTION
// kind.
std::vector<int32_t> Tags(const EBoxArray<YoEBoxAAction*>& list)
{
    std::vector<int32_t> tags;
    for (YoEBoxAAction* action : list)
        tags.push_back(static_cast<eboxtest::TestAction*>(action)->mTag);
    return tags;
}

// Holds each test to leaving the runtime memory as it found it. The baseline is taken after the
// reset, so what the reset itself changes is not charged to the test. A test must release its sets
// before its body ends, because the comparison runs in TearDown.
class EventBoxFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eboxtest::Reset();
        mBaseline = EBoxBytesInUse();
    }
    void TearDown() override { EXPECT_EQ(EBoxBytesInUse(), mBaseline) << "runtime memory left behind"; }
    size_t mBaseline = 0;
};

TEST_F(EventBoxFile, WriterBytesReadBackAndWriteAgainTheSame)
{
    // Goes from entries to bytes, to a live set, and back to bytes. The fields are checked between
    // the two steps, because a reader and writer that shared one mistake could still agree on the
    // bytes.
    const std::vector<uint8_t> bytes = EventBoxWriter::Bytes(Sample());
    ASSERT_FALSE(bytes.empty());
    auto* set = new YoEBox();
    set->AddRef();
    Reader reader(bytes);
    ASSERT_EQ(set->Read(&reader.stream), 1);
    EXPECT_TRUE(reader.stream.GetState() & HbStream::kChecksumsRight);
    EXPECT_EQ(reader.stream.Tell(), int64_t(bytes.size())) << "the outer chunk was left";
    ASSERT_EQ(set->GetBoxCount(), 3);

    const EventBox* full = set->GetBox(0);
    EXPECT_EQ(full->index, 0);
    EXPECT_EQ(full->mode, 0x14);
    EXPECT_EQ(full->enabled, 1);
    // Half of the size 100, 50, 20 on either side of a centre at the origin.
    const float min[3] = {-50, -25, -10}, max[3] = {50, 25, 10};
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_FLOAT_EQ(full->min[a], min[a]);
        EXPECT_FLOAT_EQ(full->max[a], max[a]);
    }
    ASSERT_EQ(full->conditions.count, 2);
    EXPECT_EQ(static_cast<eboxtest::TestCondition*>(full->conditions[1])->mFlag, 2);
    EXPECT_EQ(full->conditions[1]->mExpected, 0);
    EXPECT_EQ(Tags(full->actions), (std::vector<int32_t>{10, 11}));
    EXPECT_FLOAT_EQ(full->actions[0]->mDelay, 2.0f);
    EXPECT_EQ(Tags(full->elseActions), (std::vector<int32_t>{12}));
    EXPECT_EQ(Tags(set->GetBox(1)->actions), (std::vector<int32_t>{20, 21, 22}));
    EXPECT_EQ(set->GetBox(1)->mode, 0x84);
    EXPECT_FLOAT_EQ(set->GetBox(1)->min[1], -15.0f);
    EXPECT_EQ(set->GetBox(2)->elseActions.count, 0) << "a box without conditions has no else-actions chunk";
    EXPECT_EQ(Tags(set->GetBox(2)->actions), (std::vector<int32_t>{30}));
    EXPECT_GE(set->GetIndexId(), 0);

    auto* out = new VectorStreamBuf();
    HbMChunkStream writer(out);
    ASSERT_EQ(set->Write(&writer), 1);
    // Byte equality holds although the third sample entry has an else-action: the first writer
    // already left tag 31 out, so neither output contains it.
    EXPECT_EQ(out->Bytes(), bytes);
    set->Release();
}

TEST_F(EventBoxFile, ASetWithoutBoxesIsWrittenAndReadBack)
{
    const std::vector<uint8_t> bytes = EventBoxWriter::Bytes(std::vector<EBoxEntry>());
    ASSERT_EQ(bytes.size(), 4u + 28u) << "the count and an empty outer chunk";
    auto* set = new YoEBox();
    set->AddRef();
    Reader reader(bytes);
    ASSERT_EQ(set->Read(&reader.stream), 1);
    EXPECT_EQ(set->GetBoxCount(), 0);
    auto* out = new VectorStreamBuf();
    HbMChunkStream writer(out);
    EXPECT_EQ(set->Write(&writer), 1);
    EXPECT_EQ(out->Bytes(), bytes);
    set->Release();
}

// Damage inside one list must not shift the reading of its neighbours. The outer chunk sizes still
// tell where the next box begins, so box 2 keeps its action 30 although box 1 lost its whole list.
TEST_F(EventBoxFile, UnknownKindsStopTheirSubChunkOnly)
{
    std::vector<EBoxEntry> boxes = Sample();
    // An unknown key, then an object that would read; an identifier that names no factory.
    boxes[1].actions = {Obj::Action("NOSUCHKIND", 0.0f, Obj::Int(7)), Act(21)};
    boxes[0].conditions[0].key = "TESTCOND";
    boxes[0].elseActions = {Obj{"", Obj::Str("LEVEL_YB")}};
    Reader reader(EventBoxWriter::Bytes(boxes));
    auto* set = new YoEBox();
    ASSERT_EQ(set->Read(&reader.stream), 1);
    EXPECT_EQ(set->GetBox(0)->conditions.count, 2);
    EXPECT_EQ(set->GetBox(0)->elseActions.count, 0);
    EXPECT_EQ(set->GetBox(1)->actions.count, 0) << "what follows an unknown kind cannot be located";
    EXPECT_EQ(Tags(set->GetBox(2)->actions), (std::vector<int32_t>{30})) << "the next box reads right";
    // A condition whose own fields are refused is left out, the box stays.
    boxes = Sample();
    boxes[0].conditions = {Cond(99), Cond(1)};
    Reader second(EventBoxWriter::Bytes(boxes));
    ASSERT_EQ(set->Read(&second.stream), 1) << "a set read again starts afresh";
    // The good Cond(1) after the refused one is lost too, so the count is 0 and not 1, while the
    // actions of the same box still load.
    EXPECT_EQ(set->GetBox(0)->conditions.count, 0);
    EXPECT_EQ(Tags(set->GetBox(0)->actions), (std::vector<int32_t>{10, 11}));
    set->Release();
}

/// Offsets in the sample's bytes.
constexpr size_t kOuterHeader = 4;                // the box count comes first
// Each chunk header takes 28 bytes, so box 0's chunk starts at 32, its header chunk at 60 and that
// chunk's data at 88.
constexpr size_t kBoxHeader = kOuterHeader + 28;  // box 0's chunk
constexpr size_t kHeaderChunk = kBoxHeader + 28;  // box 0's header chunk
constexpr size_t kHeaderData = kHeaderChunk + 28; // centre, size, C, A, E, mode
// Centre and size are six floats, 24 bytes, which puts the condition count at 112. The action
// count follows at 116, then the else-action count and the mode, 40 bytes of data in all.
constexpr size_t kConditionCount = kHeaderData + 24;

// Overwrites four bytes in the host's byte order, through memcpy so that the offset need not be
// aligned. There is no bounds check: at + 4 must not exceed the size.
void PutInt(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

TEST_F(EventBoxFile, BadFilesAreRefusedWholeWithinTheirSize)
{
    const std::vector<uint8_t> good = EventBoxWriter::Bytes(Sample());
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The cuts fall inside the count (3), right after it (4), one byte before the outer header
    // ends (31), ten bytes into the box header's data (98), halfway, and one byte before the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(31), kHeaderData + 10, good.size() / 2, good.size() - 1})
        cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});
    auto flipped = [&](size_t at, uint8_t mask)
    {
        std::vector<uint8_t> bytes = good;
        bytes[at] ^= mask;
        return bytes;
    };
    // These flips leave the checksum word as it was, so the header's sum no longer matches either.
    // The short header case below repairs the sum to test the size alone.
    cases.push_back({"outer chunk id", flipped(kOuterHeader, 0x01)});
    cases.push_back({"box chunk size", flipped(kBoxHeader + 4, 0x10)});
    cases.push_back({"header chunk key", flipped(kHeaderChunk + 8, 0x04)});
    auto counted = [&](size_t at, uint32_t value)
    {
        std::vector<uint8_t> bytes = good;
        PutInt(bytes, at, value);
        return bytes;
    };
    // Read as a signed 32-bit number this count is negative, while the next case is the largest
    // positive one. Together they cover both ends of the range.
    cases.push_back({"2^31 boxes", counted(0, 0x80000000u)});
    cases.push_back({"2^31 - 1 boxes", counted(0, 0x7FFFFFFFu)});
    cases.push_back({"one box more than written", counted(0, 4)});
    cases.push_back({"2^31 conditions", counted(kConditionCount, 0x80000000u)});
    cases.push_back({"a million conditions", counted(kConditionCount, 1000000)});
    // This is -5 in the word after the condition count, the action count.
    cases.push_back({"negative actions", counted(kConditionCount + 4, 0xFFFFFFFBu)});
    // The box header's chunk says it holds fewer than its 40 bytes (checksum kept right).
    std::vector<uint8_t> shortHeader = good;
    PutInt(shortHeader, kHeaderChunk + 4, 36);
    // The checksum is the sum of the header's first six words plus a seed, stored in the seventh
    // at offset 24. It must be computed after the size is patched to 36. The unsigned sum wraps on
    // overflow.
    uint32_t sum = 0;
    for (size_t w = 0; w < 6; ++w)
    {
        uint32_t v;
        std::memcpy(&v, shortHeader.data() + kHeaderChunk + 4 * w, 4);
        sum += v;
    }
    PutInt(shortHeader, kHeaderChunk + 24, sum + kHbChunkChecksumSeed);
    cases.push_back({"short box header", shortHeader});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The peak is reset before the baseline is read, so their difference is the growth caused
        // by this case alone. A huge count must therefore be rejected before memory is reserved
        // for it.
        EBoxResetPeak();
        const size_t before = EBoxBytesInUse();
        auto* set = new YoEBox();
        Reader reader(c.bytes);
        EXPECT_EQ(set->Read(&reader.stream), 0);
        EXPECT_EQ(set->GetBoxCount(), 0);
        EXPECT_EQ(set->GetIndex(), nullptr);
        // Checked before Release, so the failed Read itself must have freed what it made, not the
        // end of the set.
        EXPECT_EQ(EBoxBytesInUse(), before);
        // The limit scales with the input: the empty cut allows no growth at all, and the
        // three-byte cut allows six bytes.
        EXPECT_LE(EBoxPeakBytes() - before, c.bytes.size() * 2) << "made more than the file could describe";
        set->Release();
    }
}

TEST_F(EventBoxFile, EveryFlippedOrCutByteIsReadSafely)
{
    const std::vector<uint8_t> good = EventBoxWriter::Bytes(Sample());
    int refused = 0;
    for (size_t at = 0; at < good.size(); ++at)
    {
        // Variant 0 inverts all eight bits of one byte and keeps the length. Variant 1 keeps just
        // the first at bytes, giving lengths from 0 to one less than the full file.
        for (int variant = 0; variant < 2; ++variant)
        {
            std::vector<uint8_t> bytes = good;
            if (variant == 0)
                bytes[at] ^= 0xFF;
            else
                bytes.resize(at);
            auto* set = new YoEBox();
            set->AddRef();
            Reader reader(bytes);
            const int32_t read = set->Read(&reader.stream);
            refused += read ? 0 : 1;
            if (read)
            {
                // Whatever was accepted can be run.
                for (int32_t b = 0; b < set->GetBoxCount(); ++b)
                    set->RunBox(set->GetBox(b), nullptr);
                // Actions may carry a delay, like tag 10 with its 2 seconds, so any still waiting
                // are dropped before the set is released.
                set->GetDelayedActions()->Clear();
            }
            set->Release();
        }
    }
    EXPECT_GE(refused, int(good.size())) << "every cut is refused";
}

} // namespace

namespace
{
// The live count is what the fuzz targets hold a sector entry to: a set counts from its making
// to its end, whoever made it.
TEST(EventBoxSets, AreCountedFromTheirMakingToTheirEnd)
{
    // The count is shared by all sets, so the checks are relative to its value at the start and
    // not to zero.
    const int32_t before = YoEBox::GetLiveCount();
    auto* first = new YoEBox();
    first->AddRef();
    auto* second = new YoEBox();
    second->AddRef();
    EXPECT_EQ(YoEBox::GetLiveCount(), before + 2);
    first->Release();
    EXPECT_EQ(YoEBox::GetLiveCount(), before + 1);
    second->Release();
    EXPECT_EQ(YoEBox::GetLiveCount(), before);
}
} // namespace
