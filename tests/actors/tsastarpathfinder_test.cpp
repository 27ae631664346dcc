// The navigation graph read from the writer's bytes: point queries, straight walks, the
// breadth-first portal search with its cache and path shortening, and bad graphs refused.
#include "hbchunkstream.h"
#include "hbfile_fixture.h"
#include "hbresource.h"
#include "navgraphwriter.h"
#include "scriptworld_fixture.h"
#include "scriptworldmanager.h"
#include "skeletonwriter.h"
#include "tsastarpathfinder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace
{
// Hands the graph back through Release instead of delete, so a graph held in a Graph is let go on
// each way out of a test, including the early return of a failed ASSERT.
struct Released
{
    void operator()(TsAStarPathfinder* p) const { p->Release(); }
};
using Graph = std::unique_ptr<TsAStarPathfinder, Released>;

// Returns the loader's own result: 1 for a graph taken, 0 for one refused. The stream ends with
// this call, so queries on the graph run after its bytes are gone.
int32_t LoadInto(TsAStarPathfinder* graph, const std::vector<uint8_t>& bytes)
{
    HbMChunkStream stream(new VectorStreamBuf(bytes));
    return graph->LoadFromChunks(&stream);
}

// EXPECT is used because ASSERT needs a void function. A failed load is therefore reported, but
// the caller still gets the graph and goes on with it.
Graph LoadCells(const std::vector<NavCell>& cells)
{
    Graph graph(new TsAStarPathfinder());
    EXPECT_EQ(LoadInto(graph.get(), NavGraphWriter::Bytes(cells)), 1);
    return graph;
}

// A rectangle is first x, first z, second x, second z, with z running downward. Cells are numbered
// in list order, and the tests rely on this when they name cells by index.
Graph Load(const std::vector<NavRect>& rects)
{
    return LoadCells(NavGraphWriter::FromRectangles(rects));
}

Vector V(float x, float z)
{
    return {x, 0.0f, z};
}

// The size check has to come first, since the loop indexes both lists by the length of one. Its
// failure leaves this helper but not the calling test.
void ExpectPath(const std::vector<Vector>& path, const std::vector<Vector>& expected)
{
    ASSERT_EQ(path.size(), expected.size());
    for (size_t i = 0; i < path.size(); ++i)
    {
        EXPECT_FLOAT_EQ(path[i].x, expected[i].x) << "point " << i;
        EXPECT_FLOAT_EQ(path[i].y, expected[i].y) << "point " << i;
        EXPECT_FLOAT_EQ(path[i].z, expected[i].z) << "point " << i;
    }
}

/// Start cell 0 with two two-hop routes to the bottom cell 3: through the big cell 1 (listed
/// first) and straight down through cell 2 (the short one).
const std::vector<NavRect> kTwoRoutes = {
    {0, 0, 100, -100}, {100, 0, 1100, -1000}, {0, -100, 100, -1000}, {0, -1000, 1100, -1200}};

TEST(TsAStarPathfinder, ReadsCellsAndPortalMidpoints)
{
    std::vector<NavCell> cells = NavGraphWriter::FromRectangles({{0, 0, 100, -100}, {100, 0, 201, -100}});
    // The edge runs from z 0 to z -101, so its midpoint is -50.5; halving in integers would lose
    // the half and give -50.
    cells[0].portals[0] = {100, 0, 100, -101, 1}; // odd edge: the half of an integer difference
    Graph graph = LoadCells(cells);
    ASSERT_EQ(graph->GetCellCount(), 2);
    const TsAStarPathfinder::Cell& second = graph->GetCells()[1];
    EXPECT_FLOAT_EQ(second.x1, 201.0f);
    // The centre keeps its half too: (100 + 201) / 2 = 150.5.
    EXPECT_FLOAT_EQ(second.centreX, 150.5f);
    EXPECT_FLOAT_EQ(second.centreZ, -50.0f);
    ASSERT_EQ(graph->GetCells()[0].portals.size(), 1u);
    EXPECT_EQ(graph->GetCells()[0].portals[0].neighbour, 1);
    EXPECT_FLOAT_EQ(graph->GetCells()[0].portals[0].midpoint.z, -50.5f);
    EXPECT_FLOAT_EQ(graph->GetCells()[1].portals[0].midpoint.x, 100.0f);
    EXPECT_EQ(std::string(graph->GetTypeKey()), "AS");
    EXPECT_EQ(graph->IsShared(), 1);
}

TEST(TsAStarPathfinder, LocatesTheLastCellFirstAndTheNearestWithTiesToCellZero)
{
    // Cells 0 and 1 overlap on x 50..100; cell 2 lies apart.
    Graph graph = Load({{0, 0, 100, -100}, {50, 0, 150, -100}, {300, 0, 400, -100}});
    // The point at x 75 lies in both overlapping cells, so the remembered cell decides the answer.
    // Each hit below changes what the next lookup tries first, so the order of these lines
    // matters.
    graph->SetLastCell(1);
    EXPECT_EQ(graph->LocateCell(V(75, -50)), 1) << "last cell tried first";
    EXPECT_EQ(graph->LocateCell(V(10, -50)), 0);
    EXPECT_EQ(graph->LocateCell(V(75, -50)), 0) << "cell 0 is now the last";
    EXPECT_EQ(graph->LocateCell(V(200, -50)), -1);
    EXPECT_EQ(graph->GetLastCell(), 0) << "a miss keeps the last cell";
    EXPECT_EQ(graph->LocateCell(V(400, -100)), 2) << "bounds included";

    // Both overlapping cells are at distance 0 here, yet cell 1 is the answer: holding the point
    // counts for more than cell 0's advantage in ties.
    EXPECT_EQ(graph->LocateNearestCell(V(75, -50)), 1) << "a later cell holding the point";
    // The distances are 125, 75 and 75, so between two equally near later cells the lower index is
    // kept.
    EXPECT_EQ(graph->LocateNearestCell(V(225, -50)), 1) << "75 from cell 1, 75 from cell 2";
    EXPECT_EQ(graph->LocateNearestCell(V(-20, -120)), 0);
    // The point is 20 outside in x and 20 in z, which add up to 40; a straight-line distance would
    // be about 28.3.
    EXPECT_FLOAT_EQ(graph->DistanceToCell(V(-20, -120), 0), 40.0f) << "Manhattan distance";

    Graph tie = Load({{0, 0, 100, -100}, {200, 0, 300, -100}});
    EXPECT_EQ(tie->LocateNearestCell(V(150, -50)), 0) << "cell 0 wins ties";
}

TEST(TsAStarPathfinder, SnapsWithinTheMaximumDistance)
{
    Graph graph = Load({{0, 0, 100, -100}, {300, 0, 400, -100}});
    Vector out = V(-1, -1);
    EXPECT_EQ(graph->SnapToGraph(&out, V(350, -50), 100.0f), 1);
    EXPECT_FLOAT_EQ(out.x, 350.0f);
    // The sum is 80, within the limit, while the other cell is 150 + 30 = 180 away. The result is
    // the point clamped to the nearer cell's bounds, here its corner (100, 0).
    EXPECT_EQ(graph->SnapToGraph(&out, V(150, 30), 100.0f), 1) << "50 + 30 from cell 0";
    EXPECT_FLOAT_EQ(out.x, 100.0f);
    EXPECT_FLOAT_EQ(out.z, 0.0f);
    EXPECT_EQ(graph->SnapToGraph(&out, V(200, -50), 100.0f), 1) << "exactly 100 from both, cell 0 wins";
    EXPECT_FLOAT_EQ(out.x, 100.0f);
    // The point is 100 away in x and 50 in z from either cell. Each part alone would pass the
    // limit of 100, but their sum does not.
    EXPECT_EQ(graph->SnapToGraph(&out, V(200, -150), 100.0f), 0) << "150 from the nearest";
}

TEST(TsAStarPathfinder, StraightWalksFollowTheCellsTheyCross)
{
    // Two cells with a 10-unit gap between x 100 and 110, a third joined to the first below
    // it, and far away two huge cells apart by 20 units, two billion units wide.
    Graph graph = Load({{0, 0, 100, -100},
                        {110, 0, 300, -100},
                        {0, -100, 100, -300},
                        {-2000000000, 1010000, -10, 1000000},
                        {10, 1010000, 2000000000, 1000000}});
    struct Case
    {
        Vector from, to;
        int32_t walkable;
        const char* why;
    };
    // The first two rows show that the test is not symmetric: a start off the graph passes even
    // though the line crosses the gap, while a goal off the graph fails. The gap is crossed at
    // lengths 14, 22 and 200, so the answer must not depend on how long the walk is. Near one
    // billion, neighbouring floats are 64 apart, more than the 20-unit gap, so positions sampled
    // along that walk could step right over it.
    const Case cases[] = {
        {V(500, -50), V(50, -50), 1, "from off the graph to on it"},
        {V(50, -50), V(500, -50), 0, "from on the graph to off it"},
        {V(10, -10), V(90, -90), 1, "same cell"},
        {V(98, -50), V(112, -50), 0, "a short step over the gap"},
        {V(94, -50), V(116, -50), 0, "a longer one"},
        {V(45, -50), V(245, -50), 0, "a long walk over the gap"},
        {V(150, -50), V(290, -90), 1, "a long walk in one cell"},
        {V(50, -50), V(50, -250), 1, "into the joined cell"},
        {V(10, -10), V(90, -290), 1, "diagonally across the shared edge"},
        {V(90, -90), V(150, -200), 0, "out of the corner into nothing"},
        {V(100, 0), V(100, -300), 1, "along the shared edges' end"},
        {V(-1e9f, 1005000), V(1e9f, 1005000), 0, "two billion units over the 20-unit gap"},
        {V(-1e9f, 1005000), V(-20, 1002000), 1, "a billion units in one huge cell"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(graph->IsStraightWalkable(c.from, c.to), c.walkable) << c.why;
}

TEST(TsAStarPathfinder, SearchesBreadthFirstThroughPortalMidpoints)
{
    Graph graph = Load(kTwoRoutes);
    const Vector start = V(50, -50);
    // Start and goal lie in cells 0 and 3, which become the key of the cached entry read below.
    ASSERT_EQ(graph->FindPath(start, V(50, -1150)), 1);
    // The straight line down is walkable: one shortcut leaves the start and the goal.
    ExpectPath(graph->GetPath(), {start, V(50, -1150)});
    EXPECT_FLOAT_EQ(graph->GetLookDirection().x, TsAStarPathfinder::kNoDirection);
    // The search itself went through the big cell, listed first, not the short way down.
    const std::vector<Vector>* cached = graph->FindCachedPath(0, 3);
    ASSERT_NE(cached, nullptr);
    // These are the midpoints of the edge between cells 0 and 1 and of the edge between cells 1
    // and 3. The entry holds neither start nor goal and is not shortened, so it can serve other
    // points in the same two cells.
    ExpectPath(*cached, {V(100, -50), V(600, -1000)});

    // The same cells again, served from the cache: the goal off the graph is appended as given,
    // then one shortcut and two refining passes (the second pass's second cut would leave it).
    ASSERT_EQ(graph->FindPath(start, V(50, -1300)), 1);
    // The shortcut drops (100, -50) and leaves the corner (600, -1000). The first pass replaces it
    // by the midpoints of its two legs, (325, -525) and (325, -1150). The second turns (325, -525)
    // into (187.5, -287.5) and (325, -837.5). Cutting (325, -1150) would need the point (187.5,
    // -1225), below the graph's edge at -1200, so that corner stays.
    ExpectPath(graph->GetPath(), {start, V(187.5f, -287.5f), V(325, -837.5f), V(325, -1150), V(50, -1300)});
}

TEST(TsAStarPathfinder, SameCellGivesStartAndClampedGoalAndCachesAnEmptyList)
{
    Graph graph = Load(kTwoRoutes);
    ASSERT_EQ(graph->FindPath(V(10, -10), V(90, 20)), 1);
    // The goal at z 20 is outside cell 0 and is moved to the cell's bound at z 0, keeping its x.
    ExpectPath(graph->GetPath(), {V(10, -10), V(90, 0)});
    const std::vector<Vector>* cached = graph->FindCachedPath(0, 0);
    // An empty list means a known route that crosses no portal, while a null pointer means the
    // pair is not cached; callers must keep the two apart.
    ASSERT_NE(cached, nullptr);
    EXPECT_TRUE(cached->empty());
}

TEST(TsAStarPathfinder, TheThirtyThirdPairReplacesTheFirst)
{
    // Forty cells in a row, each 10 wide, so x = i * 10 + 5 is the middle of cell i and each round
    // adds a new pair (i, i).
    Graph graph = Load(NavGraphWriter::Grid(40, 1, 10));
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(graph->FindPath(V(i * 10 + 5, -5), V(i * 10 + 5, -5)), 1);
    // The cache holds 32 pairs. Pairs 0 to 32 make 33, so the last one takes the place of the
    // oldest, and pair 1 is still there.
    EXPECT_EQ(graph->FindCachedPath(0, 0), nullptr);
    EXPECT_NE(graph->FindCachedPath(1, 1), nullptr);
    EXPECT_NE(graph->FindCachedPath(32, 32), nullptr);
    graph->ResetCache();
    EXPECT_EQ(graph->FindCachedPath(32, 32), nullptr);
}

TEST(TsAStarPathfinder, SmoothingTakesOneShortcutFromTheStart)
{
    // An L: the corner square x 0..100, z -100..-200 is missing.
    Graph graph = Load({{0, 0, 100, -100}, {100, 0, 200, -100}, {100, -100, 200, -200}});
    std::vector<Vector> path = {V(10, -90), V(100, -50), V(150, -100), V(190, -190)};
    graph->SmoothPath(path);
    // The line from the start to the last point cuts through the missing square, but the one to
    // (150, -100) reaches x 100 at about z -96.4, still inside cell 0. The point between them is
    // dropped.
    ExpectPath(path, {V(10, -90), V(150, -100), V(190, -190)});
    // Nothing walkable from the start but its neighbour: unchanged.
    path = {V(10, -90), V(100, -50), V(190, -190)};
    // The one candidate beyond the neighbour is the last point, and the line to it drops below z
    // -100 at x 28, where there is no cell.
    graph->SmoothPath(path);
    EXPECT_EQ(path.size(), 3u);
}

TEST(TsAStarPathfinder, RefiningCutsCornersInTwoPasses)
{
    Graph open = Load({{-1000, 1000, 1000, -1000}});
    std::vector<Vector> path = {V(0, 0), V(100, 0), V(100, 100)};
    open->RefinePath(path);
    // Pass one turns the corner into (50, 0) and (100, 50). Pass two works on the list as it
    // changes: (50, 0) becomes (25, 0) and (75, 25), and (100, 50) is then halved against the new
    // (75, 25), which gives (87.5, 37.5), and against the end, which gives (100, 75).
    ExpectPath(path, {V(0, 0), V(25, 0), V(75, 25), V(87.5f, 37.5f), V(100, 75), V(100, 100)});

    // Around the L's missing corner no cut is walkable.
    Graph corner = Load({{0, 0, 100, -100}, {100, 0, 200, -100}, {100, -100, 200, -200}});
    path = {V(50, -90), V(110, -90), V(110, -150)};
    corner->RefinePath(path);
    // The cut would run from (80, -90) to (110, -120) and pass z -100 at x 90, inside the missing
    // square, so the corner is kept.
    ExpectPath(path, {V(50, -90), V(110, -90), V(110, -150)});
}

TEST(TsAStarPathfinder, UnreachableGoalFailsAndKeepsTheLastPath)
{
    Graph graph = Load({{0, 0, 100, -100}, {300, 0, 400, -100}});
    ASSERT_EQ(graph->FindPath(V(10, -10), V(90, -90)), 1);
    // A copy, so the comparison at the end is against the path as it was before the failed
    // searches.
    const std::vector<Vector> before = graph->GetPath();
    EXPECT_EQ(graph->SearchStep(V(10, -10), V(350, -50)), 1) << "started";
    EXPECT_EQ(graph->SearchStep(V(10, -10), V(350, -50)), 1) << "expanded the start; nothing left";
    // The third call finds nothing left to expand and reports failure as 3. The state then returns
    // to 0, so the FindPath below begins a new search.
    EXPECT_EQ(graph->SearchStep(V(10, -10), V(350, -50)), 3);
    EXPECT_EQ(graph->GetSearchState(), 0);
    EXPECT_EQ(graph->FindPath(V(10, -10), V(350, -50)), 0);
    ExpectPath(graph->GetPath(), before);
}

TEST(TsAStarPathfinder, EmptyGraphsAnswerNoCellNoSnapNoPath)
{
    Graph empty = LoadCells({});
    Graph missing(new TsAStarPathfinder());
    {
        auto* buffer = new VectorStreamBuf();
        HbMChunkStream writer(buffer);
        writer.BeginChunk(5440, 0, 0, 1);
        writer.WriteInt32(7);
        writer.EndChunk();
        // The bytes are taken while the writer is still in scope, because the buffer was handed to
        // it.
        EXPECT_EQ(LoadInto(missing.get(), buffer->Bytes()), 1) << "no chunk 261: an empty graph";
    }
    for (TsAStarPathfinder* graph : {empty.get(), missing.get()})
    {
        Vector out = V(1, 1);
        EXPECT_EQ(graph->GetCellCount(), 0);
        EXPECT_EQ(graph->LocateCell(V(0, 0)), -1);
        EXPECT_EQ(graph->LocateNearestCell(V(0, 0)), -1);
        EXPECT_EQ(graph->SnapToGraph(&out, V(0, 0), 100.0f), 0);
        EXPECT_EQ(graph->IsStraightWalkable(V(0, 0), V(10, 0)), 0);
        EXPECT_EQ(graph->FindPath(V(0, 0), V(10, 0)), 0);
        EXPECT_TRUE(graph->GetPath().empty());
    }
}

TEST(TsAStarPathfinder, RefusesBadGraphs)
{
    // Two cells with one portal each, leading to each other, so 0 and 1 are the valid neighbours
    // and 2 is the first index out of range.
    const std::vector<NavCell> good = NavGraphWriter::FromRectangles({{0, 0, 100, -100}, {100, 0, 200, -100}});
    struct Case
    {
        const char* why;
        std::vector<NavCell> cells;
        // The cell count written to the bytes, which may disagree with the number of cells;
        // kNavCountAuto is passed for the rows that damage a cell instead.
        int64_t cellCount;
    };
    std::vector<Case> cases;
    // Each row starts from a new copy of the good cells, so it carries a single defect and a
    // refusal can be traced to it.
    auto with = [&](const char* why, auto mutate, int64_t count = kNavCountAuto) {
        std::vector<NavCell> cells = good;
        mutate(cells);
        cases.push_back({why, cells, count});
    };
    with("neighbour N", [](std::vector<NavCell>& c) { c[0].portals[0].neighbour = 2; });
    with("neighbour -1", [](std::vector<NavCell>& c) { c[1].portals[0].neighbour = -1; });
    with("negative portal count", [](std::vector<NavCell>& c) { c[1].portalCount = -1; });
    // Cell 1 is the last one and has a single portal, so a second would have to be read from
    // beyond the data.
    with("portal count past the chunk", [](std::vector<NavCell>& c) { c[1].portalCount = 2; });
    with("huge portal count", [](std::vector<NavCell>& c) { c[0].portalCount = 0x7FFFFFFF; });
    with("negative cell count", [](std::vector<NavCell>&) {}, -2);
    with("cell count past the chunk", [](std::vector<NavCell>&) {}, 3);
    with("huge cell count", [](std::vector<NavCell>&) {}, 0x40000000);
    for (const Case& c : cases)
    {
        Graph graph(new TsAStarPathfinder());
        EXPECT_EQ(LoadInto(graph.get(), NavGraphWriter::Bytes(c.cells, c.cellCount)), 0) << c.why;
        // A refused load must leave no cells behind, not even those read before the defect, and
        // path queries must then fail as on an empty graph.
        EXPECT_EQ(graph->GetCellCount(), 0) << c.why;
        EXPECT_EQ(graph->FindPath(V(50, -50), V(150, -50)), 0) << c.why;
    }
}

// A suite may not mix TEST with TEST_F, so the test that needs the script world's fixture gets a
// suite name of its own.
class PathfinderLoad : public scriptworldtest::ScriptWorldTest
{
};

TEST_F(PathfinderLoad, TheScriptWorldLoadsAGraphAndGoesOnWithoutABadOne)
{
    HbResourceManager* resources = HbResourceManager::Instance();
    // A folder of the test's own: other test processes run beside this one.
    const hbtest::TempDir dir;
    const std::string path = dir / "nav.as";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the world loads it.
    auto write = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    std::vector<NavCell> cells = NavGraphWriter::FromRectangles(kTwoRoutes);
    write(NavGraphWriter::Bytes(cells));
    resources->AddPath("LEVEL_NAV_AS", path.c_str());
    ASSERT_EQ(mWorld->LoadAStar("LEVEL_NAV_AS"), 1);
    auto* graph = HbCastTo<TsAStarPathfinder>(mWorld->GetAStar());
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetCellCount(), 4);

    // The graph has cells 0 to 3, so neighbour 4 is just out of range. The same file is
    // overwritten and registered under a second name.
    cells[2].portals[0].neighbour = 4;
    write(NavGraphWriter::Bytes(cells));
    resources->AddPath("BAD_NAV_AS", path.c_str());
    EXPECT_EQ(mWorld->LoadAStar("BAD_NAV_AS"), 0);
    // The failed load also drops the graph loaded before it, so the world is left with none
    // instead of the old one.
    EXPECT_EQ(mWorld->GetAStar(), nullptr);
    mWorld->SetScene(nullptr);
    // The manager is shared by the whole program, so both names are taken out again before the
    // test's folder goes away.
    resources->RemovePath("LEVEL_NAV_AS");
    resources->RemovePath("BAD_NAV_AS");
}

TEST(TsAStarPathfinder, MutatedGraphsNeverCorruptMemory)
{
    const std::vector<uint8_t> good = NavGraphWriter::Bytes(NavGraphWriter::FromRectangles(kTwoRoutes));
    // The size is the divisor of the remainders below, so it must not be zero.
    ASSERT_FALSE(good.empty());
    // A fixed seed gives the same mutations on each run, so a failing round can be repeated.
    std::mt19937 random(261);
    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> bytes = good;
        // Every third round cuts the data to a random shorter length, possibly 0; the others
        // overwrite one to four bytes, which may leave a graph that still loads.
        if (round % 3 == 0)
            bytes.resize(random() % bytes.size());
        else
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] = uint8_t(random());
        Graph graph(new TsAStarPathfinder());
        // Either load result is accepted. A graph that does load is queried as well, since damaged
        // coordinates or links may matter only then; the answers are ignored because no particular
        // one is expected.
        if (LoadInto(graph.get(), bytes))
            for (int i = 0; i < 4; ++i)
            {
                // x falls in -200 to 1199 and z in -1399 to 0, so points land both on and around
                // the original graph. The cast to int comes before the subtraction, because the
                // generator's unsigned values would wrap below zero.
                const Vector a = V(float(int(random() % 1400) - 200), float(-int(random() % 1400)));
                const Vector b = V(float(int(random() % 1400) - 200), float(-int(random() % 1400)));
                graph->FindPath(a, b);
                graph->IsStraightWalkable(a, b);
            }
    }
}
} // namespace
