// Tests of the spline database against its writer: the round trip, empty and refused data,
// repeated and impossible slots, entries without a spline, the resource type, and mutated
// data read safely.
#include "hbresource.h"
#include "renderer_fixture.h"
#include "splinecurve.h"
#include "splinedbwriter.h"
#include "stream.h"
#include "tssplinedatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

namespace
{

// Splines are made by the engine's spline plug-in: the renderer's engine must run.
class TsSplineDataBaseTest : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Started(), nullptr);
    }

    /// A database read from the bytes, and Load's answer.
    static std::unique_ptr<TsSplineDataBase> Read(std::vector<uint8_t> bytes, int32_t* answer)
    {
        auto database = std::make_unique<TsSplineDataBase>();
        // The block points into bytes, which is a by-value parameter and so outlives the stream
        // closed below.
        MemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
        Stream* stream = Stream::Open(kStreamMemory, kStreamRead, &block);
        EXPECT_NE(stream, nullptr);
        *answer = database->LoadFromEngineStream(stream, "TEST_SDB");
        // The stream is closed before the database is returned, so the tests see only what the
        // load has kept.
        Stream::Close(stream, nullptr);
        return database;
    }

    // The slot is also the y of each point, which ties a curve to its entry: point 2 of slot 3 is
    // (20, 3, -2).
    static SplineDbEntry Entry(int32_t slot, const char* name, int32_t value, int32_t type = kSplineOpen)
    {
        SplineDbEntry entry;
        entry.slot = slot;
        entry.name = name;
        entry.type = type;
        entry.value = value;
        for (int i = 0; i < 4; ++i)
            entry.points.push_back(Vector{float(10 * i), float(slot), float(-i)});
        return entry;
    }

    // The slots come out in ascending order, whatever order the entries were written in.
    static std::vector<int32_t> FilledSlots(const TsSplineDataBase& database)
    {
        std::vector<int32_t> slots;
        for (int32_t i = 0; i < TsSplineDataBase::kSlotCount; ++i)
            if (database.GetSpline(i))
                slots.push_back(i);
        return slots;
    }
};

TEST_F(TsSplineDataBaseTest, WrittenEntriesReadBackInTheirSlots)
{
    // Load answers 0 or 1, so -1 shows that no answer was stored.
    int32_t answer = -1;
    // The entries are deliberately written out of slot order, as 3, 99, 0: the slot number stored
    // with an entry decides its place, not its position in the data.
    auto database =
        Read(SplineDbWriter::Write({Entry(3, "crane", 7), Entry(99, "loop", -5, kSplineClosed), Entry(0, "dolly", 1)}),
             &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(FilledSlots(*database), (std::vector<int32_t>{0, 3, 99}));
    const TsSplineEntry* crane = database->GetSpline(3);
    ASSERT_NE(crane, nullptr);
    ASSERT_NE(crane->spline, nullptr);
    EXPECT_STREQ(crane->spline->name, "crane");
    EXPECT_EQ(crane->spline->type, kSplineOpen);
    EXPECT_EQ(crane->value, 7);
    EXPECT_FLOAT_EQ(crane->spline->controlPoints[2].x, 20.0f);
    EXPECT_FLOAT_EQ(crane->spline->controlPoints[2].y, 3.0f);
    EXPECT_EQ(database->GetSpline(99)->spline->type, kSplineClosed);
    EXPECT_EQ(database->GetSpline(99)->value, -5);
    // The first two values lie just outside the range 0 to 99 and the third far beyond it. All
    // must give null.
    for (int32_t index : {-1, 100, 1 << 30})
        EXPECT_EQ(database->GetSpline(index), nullptr) << index;
}

TEST_F(TsSplineDataBaseTest, CountsWordsSlotsAndMissingSplines)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t answer;
        std::vector<int32_t> slots;
        int32_t valueOfSlot5; ///< -1 when slot 5 is empty
    };
    // The writer leaves out this entry's spline, so slot 7 must stay empty while the entry before
    // it is kept.
    SplineDbEntry bare = Entry(7, "bare", 3);
    bare.withSpline = false;
    std::vector<uint8_t> cut = SplineDbWriter::Write({Entry(1, "a", 1), Entry(2, "b", 2)});
    // Two missing bytes make the second entry incomplete. The load still answers 1 and keeps slot
    // 1.
    cut.resize(cut.size() - 2);
    // Only a wrong first word or a negative count makes the load answer 0. Trouble further on,
    // such as a bad slot or data that ends early, costs the entries concerned and the answer stays
    // 1.
    const Case cases[] = {
        {"count 0: empty", SplineDbWriter::Write({}), 1, {}, -1},
        {"another first word", SplineDbWriter::Write({Entry(1, "a", 1)}, 1), 0, {}, -1},
        {"a negative count", SplineDbWriter::Write({}, 0, -2), 0, {}, -1},
        {"a repeated slot keeps the later",
         SplineDbWriter::Write({Entry(5, "first", 10), Entry(5, "second", 20)}),
         1,
         {5},
         20},
        {"slots outside 0-99 are refused, the rest read",
         SplineDbWriter::Write({Entry(100, "over", 1), Entry(-1, "under", 2), Entry(5, "in", 30)}),
         1,
         {5},
         30},
        {"an entry without its spline is dropped", SplineDbWriter::Write({Entry(5, "kept", 40), bare}), 1, {5}, 40},
        {"more entries counted than written", SplineDbWriter::Write({Entry(5, "only", 50)}, 0, 3), 1, {5}, 50},
        {"data that ends inside an entry keeps the whole ones", cut, 1, {1}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t answer = -1;
        auto database = Read(c.bytes, &answer);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(FilledSlots(*database), c.slots);
        // No case stores -1 as a value in slot 5, so -1 can stand for an empty slot.
        const TsSplineEntry* five = database->GetSpline(5);
        EXPECT_EQ(five ? five->value : -1, c.valueOfSlot5);
    }
}

TEST_F(TsSplineDataBaseTest, TheResourceTypeSdbMakesADatabaseFromAFile)
{
    std::vector<uint8_t> bytes = SplineDbWriter::Write({Entry(12, "shot", 4)});
    std::string path = mDirectory + "/level.sdb";
    renderertest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    HbResourceManager::Instance()->AddPath("LEVEL_SDB", path.c_str());
    HbRoot* resource = HbResourceManager::Instance()->GetResource("LEVEL_SDB");
    ASSERT_NE(resource, nullptr);
    // The class is checked before the static_cast below, which checks nothing itself.
    ASSERT_TRUE(HbClassDesc::IsKindOf(resource, &TsSplineDataBase::sClassDesc));
    // The reference keeps the database alive while it is examined. It is given back before the
    // path is removed.
    resource->AddRef();
    auto* database = static_cast<TsSplineDataBase*>(resource);
    ASSERT_NE(database->GetSpline(12), nullptr);
    EXPECT_EQ(database->GetSpline(12)->value, 4);
    resource->Release();
    HbResourceManager::Instance()->RemovePath("LEVEL_SDB");
}

TEST_F(TsSplineDataBaseTest, MutatedDataIsReadSafely)
{
    // Four entries fill three slots, because "again" replaces "crane" in slot 3.
    const std::vector<uint8_t> base = SplineDbWriter::Write(
        {Entry(3, "crane", 7), Entry(42, "loop", 1, kSplineClosed), Entry(3, "again", 9), Entry(98, "dolly", 2)});
    // numVertices counts more than the control points, three more for a closed spline and two more
    // for an open one: 7 closed or 6 open vertices both give 4 points.
    auto Points = [](const SplineCurve* spline)
    { return spline->numVertices - (spline->type == kSplineClosed ? 3 : 2); };
    // An entry as read: its slot, value, name, type and control points.
    auto Describe = [&Points](const TsSplineDataBase& database, int32_t slot)
    {
        // An empty slot gives an empty text, which no filled slot can give, since that holds at
        // least its number and value.
        const TsSplineEntry* entry = database.GetSpline(slot);
        if (!entry)
            return std::string();
        // The crane entry starts "3:7:crane:". Of each point x and y are compared, not z.
        std::string text = std::to_string(slot) + ":" + std::to_string(entry->value);
        if (const SplineCurve* spline = entry->spline)
        {
            text += std::string(":") + spline->name + ":" + std::to_string(spline->type);
            for (int32_t i = 0; i < Points(spline); ++i)
                text +=
                    " " + std::to_string(spline->controlPoints[i].x) + "," + std::to_string(spline->controlPoints[i].y);
        }
        return text;
    };
    int32_t baseAnswer = -1;
    auto untouched = Read(base, &baseAnswer);
    ASSERT_EQ(baseAnswer, 1);
    ASSERT_EQ(FilledSlots(*untouched), (std::vector<int32_t>{3, 42, 98}));
    // Cut before "again", slot 3 still holds the first entry written for it.
    auto firstOnly = Read(SplineDbWriter::Write({Entry(3, "crane", 7)}), &baseAnswer);
    // Kept as the second permitted content of slot 3 in the rounds that only cut the data.
    const std::string crane = Describe(*firstOnly, 3);
    // The fixed seed gives the same sequence of numbers on each run, so a failing round can be
    // repeated.
    std::mt19937 random(167);
    for (int round = 0; round < 600; ++round)
    {
        std::vector<uint8_t> bytes = base;
        // Every third round, 200 of the 600, only cuts the data. The others overwrite one to four
        // bytes, and about one in five of those is cut as well.
        const bool flipped = round % 3 != 0;
        if (flipped)
            for (int c = 1 + int(random() % 4); c > 0; --c)
                bytes[random() % bytes.size()] = uint8_t(random());
        // The new length is at least one byte shorter than the old and may be 0, so empty data is
        // covered too.
        if (!flipped || random() % 5 == 0)
            bytes.resize(random() % bytes.size());
        int32_t answer = -1;
        auto database = Read(bytes, &answer);
        // Both answers are allowed, since the damage may hit the first word or the count.
        EXPECT_TRUE(answer == 0 || answer == 1);
        const std::vector<int32_t> slots = FilledSlots(*database);
        // The limit is 4 and not 3, because a changed byte can move one of the two slot 3 entries
        // to a slot of its own.
        EXPECT_LE(slots.size(), 4u) << "no entry from nowhere";
        for (int32_t slot : slots)
        {
            const TsSplineEntry* entry = database->GetSpline(slot);
            ASSERT_NE(entry->spline, nullptr) << "an entry without its spline is refused";
            // A point takes three floats of 4 bytes, so a damaged point count must not yield more
            // points than the bytes could hold.
            EXPECT_LE(size_t(Points(entry->spline)) * 12, bytes.size()) << "points the data cannot hold";
            // Cut short only: what is kept is whole and as written.
            const std::string read = Describe(*database, slot);
            // Overwritten bytes may change any value unnoticed, so exact content is demanded only
            // after a pure cut. Slot 3 then holds "again", or "crane" if the cut came before the
            // end of "again".
            if (!flipped)
            {
                EXPECT_TRUE(read == Describe(*untouched, slot) || (slot == 3 && read == crane))
                    << "cut at " << bytes.size() << ": " << read;
            }
            // Evaluating the curve halfway makes the engine use the points of a spline from
            // damaged data, not just store them. The position itself is not checked.
            Vector position;
            SplineCurve::FindPosition(entry->spline, kSplineModeUniform, 0.5f, &position, nullptr);
        }
    }
    // A last read of the base data shows that the 600 damaged loads left nothing behind that
    // changes a later one.
    int32_t answer = -1;
    auto again = Read(base, &answer);
    for (int32_t slot : {3, 42, 98})
        EXPECT_EQ(Describe(*again, slot), Describe(*untouched, slot)) << "the untouched data still reads the same";
}

} // namespace
