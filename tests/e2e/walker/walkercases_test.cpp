// The cases (walkercases.h) and their placing in a run (walkerplace.h), on small yards: the faces
// a block shows, the cases met at each face, corner and ladder, where they start, the keys that
// push each the way it means at its block's camera heading, and the levels they are placed on.
#include "walkerplace.h"
#include "walkerscene.h"

#include "levelcontent.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace e2etest::walker
{
namespace walkercases_test
{
namespace
{

Box Block3(const char* what, float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    return Rect(what, lo, hi);
}

/// The ground with a block on it, 200 high.
Level OneBlock()
{
    Level level;
    level.name = "one block";
    level.boxes = {Block3("ground", -1000, -20, -1000, 1000, 0, 1000), Block3("block", 0, 0, 0, 100, 200, 100)};
    return level;
}

// A block's four faces by their compass sides, whole; a face another block stands against is cut
// there and named by the part left; a turned block's faces by their headings.
TEST(WalkerCases, ABlocksFacesAreNamedByTheirSidesAndCutWhereAnotherBlockCoversThem)
{
    std::vector<std::string> names;
    for (const Face& f : Faces(OneBlock()))
    {
        names.push_back(f.what);
        EXPECT_NEAR(Length(f.to - f.from), 100.0f, 1e-3f);
        EXPECT_FALSE(f.cutFrom || f.cutTo);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"block's east face", "block's north face", "block's south face",
                                               "block's west face"}));
    Level against = OneBlock();
    against.boxes.push_back(Block3("crate", 100, 0, 40, 160, 80, 100));
    bool cut = false;
    for (const Face& f : Faces(against))
        if (f.what.rfind("block's east face", 0) == 0)
        {
            EXPECT_EQ(f.what, "block's east face (z 0 to 40)");
            EXPECT_TRUE(f.cutFrom != f.cutTo);
            cut = true;
        }
    EXPECT_TRUE(cut);
    Level turned;
    turned.boxes = {OneBlock().boxes[0], Prism("diamond", {{0, -100}, {100, 0}, {0, 100}, {-100, 0}}, 0.0f, {200.0f})};
    names.clear();
    for (const Face& f : Faces(turned))
        names.push_back(f.what);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"diamond's 135-degree face", "diamond's 225-degree face",
                                               "diamond's 315-degree face", "diamond's 45-degree face"}));
}

// Every face met head-on and at 30 and 60 degrees each way, one key or two by turns, from a start
// clear of the block that meets the face after the run-up; every outer corner met along its middle
// and along each face; the ladder's cases from its front, its sides and its top.
TEST(WalkerCases, FaceCornerAndLadderCasesStartClearAndPushIntoWhatTheyMeet)
{
    const Level level = OneBlock();
    std::mt19937 random(1);
    const std::vector<Case> faces = FaceCases(level, 1, random);
    ASSERT_EQ(faces.size(), 20u);
    int pairs = 0;
    for (const Case& c : faces)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.kind, "face");
        EXPECT_FLOAT_EQ(c.push, c.facing);
        pairs += c.pair ? 1 : 0;
        EXPECT_TRUE(StartClear(level, c.start, 0.0f, Dir(c.push), 0.0f, nullptr));
        // His run-up along the push brings his middle to a contact's distance from the block.
        const Box& block = level.boxes[1];
        EXPECT_GT(FootprintDistance(block, c.start), kContact);
        float nearest = 1e9f;
        for (float run = 0.0f; run <= 2.0f * kRunUp + 0.5f; run += 0.25f)
            nearest = std::min(nearest, std::fabs(FootprintDistance(block, c.start + Dir(c.push) * run) - kContact));
        EXPECT_LT(nearest, 0.5f);
    }
    EXPECT_EQ(pairs, 10);

    std::map<std::string, int> corners;
    for (const Case& c : CornerCases(level, 1))
    {
        EXPECT_EQ(c.kind, "corner");
        EXPECT_EQ(std::fmod(c.push + 360.0f, 15.0f), 0.0f) << c.what;
        ++corners[c.what.substr(0, c.what.find(" met "))];
    }
    ASSERT_EQ(corners.size(), 4u);
    for (const auto& [corner, n] : corners)
        EXPECT_EQ(n, 5) << corner;

    // Its rails against the north face of a tower whose roof has room for every case from it.
    Level tower = level;
    tower.boxes[1] = Block3("tower", -300, 0, 0, 400, 200, 100);
    tower.boxes.push_back(Block3("ladder", 20, 0, 100, 80, 200, 110));
    Ladder ladder{"the ladder", {50.0f, 110.0f}, {0.0f, 1.0f}, 30.0f, 0.0f, 200.0f};
    std::map<std::string, int> kinds;
    for (const Case& c : LadderCases(tower, ladder))
    {
        EXPECT_EQ(c.kind, "ladder");
        ++kinds[c.y > 0.0f ? "from the roof" : "from the ground"];
        if (c.what.find("each key held") != std::string::npos)
        {
            EXPECT_EQ(c.after.size(), 5u);
        }
    }
    EXPECT_EQ(kinds["from the ground"], 12);
    EXPECT_EQ(kinds["from the roof"], 5);
    // Against a block narrower than their walk, the walks past its top along the roof's edge would
    // start off the roof: they are left out.
    EXPECT_EQ(LadderCases(level, {"the ladder", {50.0f, 100.0f}, {0.0f, 1.0f}, 30.0f, 0.0f, 200.0f}).size(), 15u);
}

// Placed in a run, each case starts at its own segment with the hero put where it starts and the
// keys of its block, which push along its push at that block's camera heading; the mouse turns
// the view from block to block; the cases that turn the camera come last; he waits at the parking
// place farther from each start the two frames before it, under the script's hand.
TEST(WalkerCases, PlacedCasesArePushedTheWayTheyMeanAtTheirBlocksCameraHeading)
{
    const Level level = OneBlock();
    std::mt19937 random(3);
    std::vector<Case> cases = FaceCases(level, 3, random);
    Case turning = cases[0];
    turning.frames = kLongCase + 10;
    turning.what = "a long one";
    turning.action = "turn 1000 0";
    cases.insert(cases.begin(), turning);
    WalkRun run;
    run.level = &level;
    Builder b(&run, 50);
    int block = 0;
    PlaceCases(b, level, cases, 2.0f, &block);
    std::vector<const Segment*> placed;
    for (const Segment& s : run.segments)
        if (s.place)
            placed.push_back(&s);
    ASSERT_EQ(placed.size(), cases.size());
    EXPECT_EQ(placed.back()->what, "a long one");
    long turns = 0;
    for (const auto& [frame, move] : run.mouse)
        turns += move.first != 0 ? 1 : 0;
    int lastBlock = 0;
    for (const Segment* s : placed)
    {
        SCOPED_TRACE(s->what);
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& x) { return x.what == s->what; });
        ASSERT_NE(c, cases.end());
        V2 push;
        ASSERT_TRUE(PushOf(s->keys, s->camera, &push));
        EXPECT_LT(AngleBetween(push, Dir(c->push)), 0.5f);
        EXPECT_EQ(run.held.at(s->from + 1), s->keys);
        EXPECT_TRUE(run.handled.count(s->from) && run.handled.count(s->from - 1));
        const int at = int(std::lround(-s->camera / 15.0f));
        if (s != placed.back())
        {
            EXPECT_GE(at, lastBlock) << "the blocks in order";
            lastBlock = at;
        }
    }
    EXPECT_GT(turns, 0);
    EXPECT_EQ(run.places.size(), 2 * placed.size()) << "each case's parking place and start";
    EXPECT_EQ(run.actions, (std::vector<std::string>{std::to_string(placed.back()->from) + ": 'turn 1000 0', "}))
        << "the script's action as the case starts";
}

// The posture course's crawl space and low window, each gone through crouched both ways: from
// outside it on the line through its middle, pushed along its way through, C pressed as he is put
// there and the keys held once the crouch has settled.
TEST(WalkerCases, CrawlCasesGoThroughTheLowPlacesCrouchedBothWays)
{
    const Level level = MadeLevel(PostureCourseLevel(), "the posture course");
    const std::vector<Case> cases = CrawlCases(level);
    std::map<std::string, int> through;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ++through[c.what.substr(0, c.what.find(" gone"))];
        EXPECT_TRUE(c.crouched);
        const auto low = std::find_if(
            level.boxes.begin(), level.boxes.end(),
            [&](const Box& b) { return b.what.rfind(c.what.substr(0, c.what.find(" gone")), 0) == 0 && b.low > 0.0f; });
        ASSERT_NE(low, level.boxes.end());
        EXPECT_GT(FootprintDistance(*low, c.start), kContact) << "he starts outside it";
        // Its way through is along z; ahead of him is its middle.
        EXPECT_LT(AngleBetween(Dir(c.push), {0.0f, c.start.z < low->Nearest(c.start).z ? 1.0f : -1.0f}), 0.5f);
        EXPECT_TRUE(low->Inside(c.start + Dir(c.push) * (kContact + 40.0f)));
    }
    EXPECT_EQ(through, (std::map<std::string, int>{{"crawl space", 2}, {"low window", 2}}));

    WalkRun run;
    run.level = &level;
    Builder b(&run, 50);
    int block = 0;
    PlaceCases(b, level, {cases.front()}, 2.0f, &block);
    const Segment& s = run.segments.back();
    EXPECT_EQ(run.crouches, (std::set<long>{s.from + 1}));
    EXPECT_EQ(run.held.count(s.from + 1 + kCrouchFrames - 1), 0u) << "no key before the crouch settles";
    EXPECT_EQ(run.held.at(s.from + 1 + kCrouchFrames), s.keys);
}

// The random walk starts clear on the ground or a roof, holds keys and turns the view within its
// frames, and ends its segment.
TEST(WalkerCases, TheRandomWalkStartsClearAndStaysWithinItsFrames)
{
    const Level level = OneBlock();
    for (uint32_t seed = 1; seed <= 5; ++seed)
    {
        WalkRun run;
        run.level = &level;
        Builder b(&run, 100);
        std::mt19937 random(seed);
        RandomWalk(b, level, random, 100, 2.0f, "a walk");
        ASSERT_EQ(run.segments.size(), 1u);
        const Segment& s = run.segments[0];
        EXPECT_EQ(s.kind, "walk");
        EXPECT_TRUE(StartClear(level, {s.at[0], s.at[2]}, s.at[1], {1.0f, 0.0f}, 0.0f, nullptr));
        EXPECT_FALSE(run.held.empty());
        EXPECT_LT(run.held.rbegin()->first, s.to);
        EXPECT_GE(s.to, 200);
        EXPECT_EQ(run.end, s.to + 1);
    }
}

// The levels cases are placed on: the first sector's door shut as a solid, the tank's hull alone
// in its frame, a made level's crates standing still from its start as solids, and the starts
// near where a crate comes.
TEST(WalkerCases, TheLevelsCasesArePlacedOnHoldWhatStandsStillAsSolids)
{
    const Level shut = WithShutDoor(SampleLevel());
    ASSERT_EQ(shut.boxes.back().what, "the door's leaf");
    EXPECT_TRUE(shut.boxes.back().Inside({kLevelDoorHinge[0] + 10.0f, kLevelDoorHinge[2]}));
    const Level hull = HullLevel();
    ASSERT_EQ(hull.boxes.size(), 2u);
    EXPECT_TRUE(hull.boxes[1].Inside({0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(hull.boxes[1].high, kTankHullHeight);

    Level made;
    made.random = true;
    Level::Timed still, comes, moves;
    still.actor = "STILL", still.at = {0.0f, 0.0f}, still.size[0] = 100.0f, still.size[1] = 50.0f,
    still.size[2] = 40.0f;
    comes = still, comes.actor = "COMES", comes.at = {500.0f, 0.0f}, comes.made = 3.0f;
    moves = still, moves.actor = "MOVES", moves.at = {0.0f, 500.0f}, moves.to = {0.0f, 900.0f}, moves.moves = true;
    moves.heading = 90.0f;
    made.timed = {still, comes, moves};
    const Level placing = WithStillCrates(made);
    ASSERT_EQ(placing.boxes.size(), 1u);
    EXPECT_EQ(placing.boxes[0].what, "STILL");
    EXPECT_NEAR(FootprintDistance(placing.boxes[0], {80.0f, 0.0f}), 30.0f, 1e-3f);
    // Turned a quarter, the moving crate's 100 lie along z.
    EXPECT_NEAR(FootprintDistance(CrateAt(moves, moves.to), {0.0f, 990.0f}), 40.0f, 1e-3f);
    EXPECT_FALSE(NearACrateThatComes(made, {0.0f, 0.0f})) << "the crate standing still";
    EXPECT_TRUE(NearACrateThatComes(made, {500.0f, 50.0f}));
    EXPECT_TRUE(NearACrateThatComes(made, {0.0f, 950.0f}));
    EXPECT_FALSE(NearACrateThatComes(made, {0.0f, 700.0f}));
}

} // namespace
} // namespace walkercases_test
} // namespace e2etest::walker
