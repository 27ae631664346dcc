// The "YDB" scenario database read from the writer's bytes: marks and paths by name, the
// look-up cache, the binding of paths to marks, and damaged databases.
#include "hbchunkstream.h"
#include "hbfile_fixture.h"
#include "hbresource.h"
#include "scenariodbwriter.h"
#include "scriptworld_fixture.h"
#include "skeletonwriter.h"
#include "yorequest.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// The mark lies on the x axis at the x given, so x alone tells two marks of one name apart. The
// extras are the further values some kinds carry after the position, as the ambush and respawn
// marks below do.
ScenarioMarkEntry Mark(const std::string& id, const std::string& name, float x, std::vector<ScenarioValue> extras = {})
{
    ScenarioMarkEntry mark;
    mark.identifier = id;
    mark.name = name;
    mark.SetPosition(x, 0.0f, 0.0f);
    mark.extras = std::move(extras);
    return mark;
}

ScenarioPathEntry Path(const std::string& name, std::vector<std::string> marks)
{
    // The names are not checked against any marks here, so a test can list one that does not
    // exist, such as "nowhere".
    return {"_YOSCENARICPATH", name, std::move(marks)};
}

/// A database read from the bytes (one reference of the caller's), and Read's answer.
YoScenaricDataBase* ReadBytes(const std::vector<uint8_t>& bytes, int32_t* result)
{
    // The stream ends with this function while the tests go on using the database, so the marks
    // and paths must not depend on it. The AddRef is balanced by the Release in each test.
    auto* database = new YoScenaricDataBase();
    database->AddRef();
    HbMChunkStream stream(new VectorStreamBuf(bytes));
    *result = database->Read(&stream);
    return database;
}

std::vector<ScenarioMarkEntry> KindsOfMarks()
{
    // Six distinct names with x from 1 to 6, one mark for each kind. Only the ambush and respawn
    // marks are given extras.
    return {
        Mark("_ATTACKMARK", "attack", 1),
        Mark("_ALARMMARK", "alarm", 2),
        Mark("_AMBUSHMARK", "ambush", 3, ScenarioDbWriter::Ambush(1)),
        Mark("_SEARCHMARK", "search", 4),
        Mark("_RESPAWNMARK", "respawn", 5, ScenarioDbWriter::Respawn(0, 0, 2.0f, 3)),
        Mark("_YOSCENARICMARK", "plain", 6),
    };
}

TEST(ScenaricDataBase, MarksAndPathsByNameTheLaterOfOneNameWins)
{
    std::vector<ScenarioMarkEntry> marks = KindsOfMarks();
    // A seventh entry takes the name "attack" again but is a plain mark at x = 99. The map
    // therefore holds 6 marks for 7 entries, and kind 0 below shows that the whole object was
    // replaced, not just its position.
    marks.push_back(Mark("_YOSCENARICMARK", "attack", 99));
    const std::vector<uint8_t> bytes = ScenarioDbWriter::YdbBytes(
        marks, {Path("round", {"attack", "alarm", "respawn", "ambush", "search", "respawn", "nowhere"}),
                Path("round", {"plain"})});
    ASSERT_FALSE(bytes.empty());
    int32_t result = 0;
    YoScenaricDataBase* database = ReadBytes(bytes, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(database->GetMarkMap().GetCount(), 6);
    YoScenaricMark* attack = database->FindMark("attack");
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->GetPosition().x, 99.0f) << "the later mark of the name replaced the earlier";
    EXPECT_EQ(attack->GetKind(), 0);
    ASSERT_NE(database->FindMark("respawn"), nullptr);
    EXPECT_EQ(database->FindMark("respawn")->GetKind(), YoScenaricMark::kRespawnKind);
    YoScenaricPath* round = database->FindPath("round");
    ASSERT_NE(round, nullptr);
    // The first "round" listed seven names and the second only one. Finding just "plain" shows
    // that the lists of two paths with one name are not merged.
    EXPECT_EQ(round->mMarkNames, std::vector<std::string>{"plain"}) << "the later path of the name replaced it";
    database->Release();
}

TEST(ScenaricDataBase, FindMarkCachesTheLastNameUntilAnotherIsAsked)
{
    int32_t result = 0;
    YoScenaricDataBase* database = ReadBytes(ScenarioDbWriter::YdbBytes(KindsOfMarks(), {}), &result);
    ASSERT_EQ(result, 1);
    YoScenaricMark* alarm = database->FindMark("alarm");
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(database->FindMark("alarm"), alarm);
    // The count rises only when the map is really searched, so two calls for "alarm" leave it at
    // 1.
    EXPECT_EQ(database->GetMarkLookupCount(), 1) << "the second question was answered by the cache";
    EXPECT_EQ(database->FindMark("unknown"), nullptr);
    EXPECT_EQ(database->FindMark("alarm"), alarm);
    // The cache holds a single name, and a miss takes its place too: "unknown" makes the count 2,
    // and "alarm" has to be searched again, which makes it 3.
    EXPECT_EQ(database->GetMarkLookupCount(), 3) << "an unknown name replaced the cache";
    database->Release();
}

TEST(ScenaricDataBase, BindingAPathFillsTheListsOfItsKinds)
{
    int32_t result = 0;
    YoScenaricDataBase* database = ReadBytes(
        ScenarioDbWriter::YdbBytes(KindsOfMarks(), {Path("walk", {"attack", "alarm", "respawn", "ambush", "search",
                                                                  "respawn", "nowhere"})}),
        &result);
    ASSERT_EQ(result, 1);
    // What the mark system does when it takes the database: every name, in order.
    YoScenaricPath* walk = database->FindPath("walk");
    ASSERT_NE(walk, nullptr);
    // Reading gives a path only its mark names. The mark lists are filled here, by passing each
    // look-up result to AddMark, which has to accept the null that "nowhere" yields.
    for (const std::string& name : walk->mMarkNames)
        walk->AddMark(database->FindMark(name.c_str()));
    // Seven names less "nowhere" leave six bindings. "respawn" counts twice because a path may
    // visit the same mark more than once.
    EXPECT_EQ(walk->mMarks.GetCount(), 6) << "an unknown name binds nothing";
    EXPECT_EQ(walk->mAlarmMarks.GetCount(), 1);
    EXPECT_EQ(walk->mAmbushMarks.GetCount(), 1);
    EXPECT_EQ(walk->mSearchMarks.GetCount(), 1);
    ASSERT_EQ(walk->mRespawnMarks.GetCount(), 2);
    // The list holds the database's own mark object and not a copy, so the pointers are equal.
    EXPECT_EQ(walk->mRespawnMarks[0], database->FindMark("respawn"));
    database->Release();
}

TEST(ScenaricDataBase, TheDumpHoldsTheMarksButIsNotTheLayoutReadTakes)
{
    int32_t result = 0;
    YoScenaricDataBase* database =
        ReadBytes(ScenarioDbWriter::YdbBytes(KindsOfMarks(), {Path("p", {"attack", "plain"})}), &result);
    ASSERT_EQ(result, 1);
    // The path is bound first so that the dump has marks to write for it, not just names.
    YoScenaricPath* path = database->FindPath("p");
    for (const std::string& name : path->mMarkNames)
        path->AddMark(database->FindMark(name.c_str()));
    // The plain pointer is kept so that the bytes can be fetched after writing. They are copied
    // out while the stream that was given the buffer is still alive.
    auto* buffer = new VectorStreamBuf();
    HbMChunkStream out(buffer);
    ASSERT_EQ(database->WriteChunks(&out), 1);
    const std::vector<uint8_t> dump = buffer->Bytes();
    const std::string text(dump.begin(), dump.end());
    EXPECT_NE(text.find("_TSMARK"), std::string::npos);
    // After "_TSPATH" comes the mark-name chunk's 28-byte header, then the bound marks.
    const size_t dumped = text.find("_TSPATH");
    ASSERT_NE(dumped, std::string::npos);
    // The 8 covers the seven characters of "_TSPATH" and its closing NUL, and the 28 covers the
    // header, so the comparison starts 36 bytes after the match. The 15 is the length of the
    // expected text without its NUL.
    EXPECT_EQ(text.compare(dumped + 8 + 28, 15, "_YOSCENARICPATH"), 0) << "a path's own name is not written";
    // A bare "p" could turn up inside other data, so the search is for a "p" between two NULs. The
    // first NUL is built as a one-character string because a literal starting with one would be
    // taken as empty.
    EXPECT_EQ(text.find(std::string(1, '\0') + "p" + '\0'), std::string::npos) << "no path name in the dump";
    database->Release();

    // The dump is fed back as if it were a database file. Read still answers 1, because entries
    // whose type is unknown are passed over and not treated as damage.
    YoScenaricDataBase* back = ReadBytes(dump, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(back->GetMarkMap().GetCount(), 0) << "\"_TSMARK\" names no type";
    EXPECT_EQ(back->GetPathMap().GetCount(), 0);
    back->Release();
}

TEST(ScenaricDataBase, EmptySectionsAreLeftAndBadCountsRefused)
{
    struct Case
    {
        const char* why;
        // The counts to write in place of the true ones, where -1 keeps the true one. They are 64
        // bits wide because 4000000000 does not fit in a signed 32-bit integer.
        int64_t markCount;
        int64_t pathCount;
        int32_t result;
        int32_t marks;
        int32_t paths;
    };
    // The database written has two marks and one path. A refused marks count stops the read before
    // anything is added, while a refused paths count leaves the two marks already read in place,
    // so a result of 0 does not mean an empty database. With a marks count of 1 the path is still
    // found, so the reader goes on from the section's end and not from where the last entry
    // stopped.
    const Case cases[] = {
        {"as written", -1, -1, 1, 2, 1},
        {"a marks section counting 0 is left, and the paths after it read", 0, -1, 1, 0, 1},
        {"a count beyond what the section holds", 1000000, -1, 0, 0, 0},
        {"a count one short leaves the last mark unread", 1, -1, 1, 1, 1},
        {"a paths count beyond its section", -1, 4000000000, 0, 2, 0},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bytes =
            ScenarioDbWriter::YdbBytes({Mark("_ATTACKMARK", "a", 1), Mark("_ALARMMARK", "b", 2)},
                                       {Path("p", {"a", "b"})}, c.markCount, c.pathCount);
        int32_t result = -1;
        YoScenaricDataBase* database = ReadBytes(bytes, &result);
        EXPECT_EQ(result, c.result) << c.why;
        EXPECT_EQ(database->GetMarkMap().GetCount(), c.marks) << c.why;
        EXPECT_EQ(database->GetPathMap().GetCount(), c.paths) << c.why;
        database->Release();
    }
}

TEST(ScenaricDataBase, EntriesOfAnotherClassAddNothing)
{
    // A database object in the marks section: made for the reader alone and dropped, and the
    // rest of that section with it (entries have no length to skip by).
    int32_t result = 0;
    YoScenaricDataBase* database =
        ReadBytes(ScenarioDbWriter::YdbBytes({Mark("_ATTACKMARK", "a", 1), Mark("_YDB", "x", 2),
                                              Mark("_ALARMMARK", "b", 3)},
                                             {Path("p", {"a"})}),
                  &result);
    EXPECT_EQ(result, 1);
    // Only "a", which comes before the foreign entry, is kept; "b" after it is lost with the rest
    // of the section. The paths are a section of their own, so "p" is still read.
    EXPECT_EQ(database->GetMarkMap().GetCount(), 1);
    EXPECT_NE(database->FindMark("a"), nullptr);
    EXPECT_NE(database->FindPath("p"), nullptr);
    database->Release();

    HbMChunkStream empty(new VectorStreamBuf(std::vector<uint8_t>()));
    auto* none = new YoScenaricDataBase();
    none->AddRef();
    EXPECT_EQ(none->Read(&empty), 0) << "no outer chunk";
    none->Release();
}

/// A shared kind that loads from any file and counts its live objects.
class CountedShared : public HbRoot
{
public:
    // Construction and destruction move the same counter, so a value of 0 after a read means that
    // every object made was also destroyed.
    CountedShared() { ++sLive; }
    ~CountedShared() override { --sLive; }
    int IsShared() const override { return 1; }
    // Loading succeeds whatever the file holds, so a stray load could not go unnoticed merely
    // because the content was wrong.
    int Load(HbStream*, const char*) override { return 1; }
    static inline int32_t sLive = 0;
};

TEST(ScenaricDataBase, EntriesOnlyMakeObjectsAndGiveBackTheWrongOnes)
{
    HbResourceManager* resources = HbResourceManager::Instance();
    // Both identifiers tested below end in this type name. Only the LOOSE one also has a path
    // declared, and that path leads to a real file, so an attempt to load it would succeed and be
    // counted.
    resources->RegisterType("DBCOUNTTST", []() -> HbRoot* { return new CountedShared(); });
    hbtest::TempDir dir;
    const std::string path = dir / "loose.bin";
    hbtest::WriteBytes(path, "x");
    resources->AddPath("LOOSE_DBCOUNTTST", path.c_str());
    CountedShared::sLive = 0;
    struct Case
    {
        const char* identifier;
        const char* why;
    };
    const Case cases[] = {
        {"_DBCOUNTTST", "an object of a shared kind made for the entry goes with it"},
        {"LOOSE_DBCOUNTTST", "a declared resource is not loaded for an entry"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.identifier);
        int32_t result = 0;
        YoScenaricDataBase* database = ReadBytes(
            ScenarioDbWriter::YdbBytes({Mark("_ATTACKMARK", "a", 1), Mark(c.identifier, "x", 2)}, {}), &result);
        EXPECT_EQ(result, 1);
        EXPECT_NE(database->FindMark("a"), nullptr);
        EXPECT_EQ(database->FindMark("x"), nullptr);
        // This is checked before the Release, so a 0 means that the database was not holding on to
        // the object either.
        EXPECT_EQ(CountedShared::sLive, 0) << c.why;
        database->Release();
    }
    // The resource manager is one shared instance, so the path must not stay declared after the
    // temporary directory is gone.
    resources->RemovePath("LOOSE_DBCOUNTTST");
}

TEST(ScenaricDataBase, CutAndGarbledDatabasesNeverCorruptMemory)
{
    const std::vector<uint8_t> good = ScenarioDbWriter::YdbBytes(
        KindsOfMarks(), {Path("one", {"attack", "respawn"}), Path("two", {"alarm", "search", "plain"})});
    ASSERT_FALSE(good.empty());
    // Every cut short of the whole stops inside some entry or chunk: refused.
    for (size_t cut : {size_t(0), size_t(27), size_t(28), size_t(60), good.size() / 2, good.size() - 1})
    {
        int32_t result = -1;
        YoScenaricDataBase* database = ReadBytes({good.begin(), good.begin() + cut}, &result);
        EXPECT_EQ(result, 0) << "cut at " << cut;
        database->Release();
    }
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(79);
    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> bytes = good;
        // Every fourth round shortens the data, always by at least one byte; the others overwrite
        // one to four bytes at random places.
        if (round % 4 == 0)
            bytes.resize(random() % bytes.size());
        else
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] = uint8_t(random());
        // The result is not checked here, since a changed byte may leave a readable database, for
        // example one that differs in a coordinate only.
        int32_t result = 0;
        YoScenaricDataBase* database = ReadBytes(bytes, &result);
        for (const char* name : {"attack", "alarm", "plain"})
        {
            YoScenaricMark* mark = database->FindMark(name);
            // A mark may be missing after the damage, but one that is found must carry the name it
            // was asked for by.
            EXPECT_TRUE(!mark || mark->mName == name);
        }
        database->Release();
    }
}
} // namespace

// ---- Requests over a database and a level world ----------------------------------------------

namespace
{
/// Counts the marks it is asked about and passes those with an even x.
class CountingFilter : public YoRequestFilterAbstract
{
public:
    int32_t Test(YoScenaricMark* mark) override
    {
        ++mAsked;
        // The remainder of a negative odd number is -1 and not 1, so comparing with 0 is right on
        // both sides of the origin.
        return int32_t(mark->GetPosition().x) % 2 == 0 ? 1 : 0;
    }
    int32_t mAsked = 0;
};

class ScenaricRequests : public scriptworldtest::ScriptWorldTest
{
protected:
    /// Eight attack marks along x at -400 + 10 i (i = 0..7), then one alarm mark.
    YoScenaricDataBase* EightAttackMarks()
    {
        // The attack marks run from -400 to -330. The alarm mark at -350 shares its place with
        // "attack5", so only its kind, not its distance, can keep it out of a request.
        std::vector<ScenarioMarkEntry> marks;
        for (int i = 0; i < 8; ++i)
            marks.push_back(Mark("_ATTACKMARK", "attack" + std::to_string(i), float(-400 + 10 * i)));
        marks.push_back(Mark("_ALARMMARK", "alarm", -350));
        int32_t result = 0;
        YoScenaricDataBase* database = ReadBytes(ScenarioDbWriter::YdbBytes(marks, {}), &result);
        // A fatal ASSERT needs a function returning void, so this helper, which returns the
        // database, can only use EXPECT.
        EXPECT_EQ(result, 1);
        return database;
    }
};

TEST_F(ScenaricRequests, AMaximumBoundsTheMarksExaminedAndTheRadiusIsExclusive)
{
    YoScenaricDataBase* database = EightAttackMarks();
    auto* tables = new SectorObjectTables(database, mWallWorld);
    tables->AddRef();
    // The filter is handed to the request, so its counter is read only while the request is still
    // held.
    auto* filter = new CountingFilter();
    auto* request = new YoScenaricMarkRequestDistanceIn("near", filter, tables);
    request->AddRef();
    request->SetCenter({-400, 0, 0});
    // All nine marks lie within 70 of the centre, so this radius leaves none of them out.
    request->SetRadius(1000);
    request->SetKind(1);

    HbPtrArray found;
    request->Evaluate(&found, 5);
    EXPECT_EQ(filter->mAsked, 5) << "five of the eight examined";
    EXPECT_EQ(found.GetCount(), 5) << "every attack mark has an even x";
    // Without the reset the second count would include the first five and come to 13.
    filter->mAsked = 0;
    HbPtrArray all;
    request->Evaluate(&all, -1);
    EXPECT_EQ(filter->mAsked, 8) << "no maximum: every mark of the kind, the alarm mark left out";
    request->Release();

    // A mark exactly at the radius is outside.
    auto* distance = new YoScenaricMarkFilterDistanceIn();
    auto* exact = new YoScenaricMarkRequestDistanceIn("exact", distance, tables);
    exact->AddRef();
    exact->SetCenter({-400, 0, 0});
    // The distances are 0, 10, 20 and then exactly 30, and the test is strictly less than the
    // radius.
    exact->SetRadius(30);
    exact->SetKind(1);
    HbPtrArray inside;
    exact->Evaluate(&inside, -1);
    EXPECT_EQ(inside.GetCount(), 3) << "x = -400, -390 and -380; -370 lies on the sphere";
    // References are given up in the reverse order of making, because the request was built on the
    // tables and the tables on the database.
    exact->Release();
    tables->Release();
    database->Release();
}
} // namespace
