// The patrols' judge (walkerguards.h) on a small made-up course and traces: a leg reported
// reached at its point, or said unreachable where it is, is sound; a leg never reported, reported
// late, said unreachable where he can get, said reached away from its point or where he cannot
// get, and a guard walking on the spot past his skill's while, each fail, saying so.
#include "smalltrace.h"
#include "walkerguards.h"

#include <memory>

namespace e2etest::walker
{
namespace walkerguards_test
{
namespace
{

/// A yard with one guard sent to and fro: to a point he can reach and one he cannot.
Level Course()
{
    Level level;
    level.name = "a guards' course";
    const float groundLow[3] = {-2000.0f, -20.0f, -2000.0f}, groundHigh[3] = {2000.0f, 0.0f, 2000.0f};
    level.boxes = {Rect("ground", groundLow, groundHigh)};
    auto course = std::make_shared<GuardCourse>();
    GuardPatrol patrol;
    patrol.name = "GUARD1";
    patrol.what = "a guard sent to and fro";
    patrol.at = {0.0f, 0.0f, 0.0f};
    patrol.legs = {{{0.0f, 0.0f, 300.0f}, false, Reach::Must}, {{0.0f, 0.0f, -300.0f}, true, Reach::Cannot}};
    patrol.loops = true;
    course->patrols.push_back(patrol);
    level.course = course;
    return level;
}

/// Frames 0 to last of the guard standing at (x, z) in move state move from frame from on (at
/// the origin in state 3 before).
std::vector<Seen> Frames(long last, long from, float x, float z, int move)
{
    std::string text;
    for (long f = 0; f <= last; ++f)
    {
        const bool there = f >= from;
        char line[300];
        std::snprintf(line, sizeof line,
                      "frame %ld entry 1 +%ld over - | hero Hero at 500.00 0.00 500.00 facing 1.000 0.000 hp 100 state 1"
                      " | actor GUARD1 at %.2f 0.00 %.2f facing 1.000 0.000 hp 60 skill MS_PNJMOVE move %d static 0\n",
                      100 + f, f, double(there ? x : 0.0f), double(there ? z : 0.0f), there ? move : 3);
        text += line;
    }
    return ReadFrames(text);
}

TEST(WalkerPatrolJudge, AGuardGetsToHisPointOrHisSkillSaysHeCannotAndNeverWalksOnTheSpot)
{
    const Level level = Course();
    const std::vector<Seen> idle = Frames(400, 0, 0.0f, 0.0f, 3);
    struct Fixture
    {
        const char* name;
        std::string output;
        const std::vector<Seen>* frames;
        const char* says; ///< "" for no fault
    };
    const std::vector<Seen> onTheSpot = Frames(400, 100, 0.0f, 150.0f, 11);
    const std::vector<Seen> briefly = Frames(130, 100, 0.0f, 150.0f, 11);
    const Fixture fixtures[] = {
        {"there, then said he cannot get where he cannot",
         "patrol GUARD1 leg 0 sent frame 10 at 0.0 0.0\nloading\npatrol GUARD1 leg 0 reached frame 60 at 3.0 296.0\n"
         "patrol GUARD1 leg 1 sent frame 60 at 3.0 296.0\npatrol GUARD1 leg 1 cannot 3 frame 120 at 0.0 20.0\n",
         &idle, ""},
        {"the last leg sent too late to be judged",
         "patrol GUARD1 leg 0 sent frame 390 at 0.0 0.0\n", &idle, ""},
        {"never reported", "patrol GUARD1 leg 0 sent frame 10 at 0.0 0.0\n", &idle, "no report of his skill"},
        {"reported late",
         "patrol GUARD1 leg 0 sent frame 10 at 0.0 0.0\npatrol GUARD1 leg 0 reached frame 300 at 0.0 300.0\n", &idle,
         "reported late"},
        {"said he cannot where he can",
         "patrol GUARD1 leg 0 sent frame 10 at 0.0 0.0\npatrol GUARD1 leg 0 cannot 4 frame 60 at 0.0 100.0\n", &idle,
         "said he cannot get to a point he can"},
        {"said he got there away from it",
         "patrol GUARD1 leg 0 sent frame 10 at 0.0 0.0\npatrol GUARD1 leg 0 reached frame 60 at 30.0 280.0\n", &idle,
         "standing away from it"},
        {"said he got where he cannot",
         "patrol GUARD1 leg 0 sent frame 10 at 0.0 0.0\npatrol GUARD1 leg 0 reached frame 60 at 0.0 300.0\n"
         "patrol GUARD1 leg 1 sent frame 60 at 0.0 300.0\npatrol GUARD1 leg 1 reached frame 120 at 0.0 -300.0\n",
         &idle, "said he got to a point he cannot"},
        {"said he cannot with no stop of his walk",
         "patrol GUARD1 leg 0 sent frame 10 at 0.0 0.0\npatrol GUARD1 leg 0 reached frame 60 at 0.0 300.0\n"
         "patrol GUARD1 leg 1 sent frame 60 at 0.0 300.0\npatrol GUARD1 leg 1 cannot 5 frame 120 at 0.0 20.0\n",
         &idle, "for no stop of his walk"},
        {"never sent", "", &idle, "never sent him"},
        {"walking on the spot four seconds", "patrol GUARD1 leg 0 sent frame 390 at 0.0 0.0\n", &onTheSpot,
         "walks on the spot at 0.0 150.0"},
        {"walking on the spot two seconds", "patrol GUARD1 leg 0 sent frame 125 at 0.0 0.0\n", &briefly, ""},
    };
    for (const Fixture& fixture : fixtures)
    {
        SCOPED_TRACE(fixture.name);
        const WalkRun run = SmallTraceRun(fixture.name, level);
        Tally tally;
        const std::vector<Fault> faults = PatrolJudge(run, *fixture.frames, fixture.output).Faults(&tally);
        EXPECT_TRUE(OnlyFault(faults, *fixture.says ? kPatrolReport : -1, fixture.says));
        EXPECT_GT(tally.judged[kPatrolReport], 0);
    }
    // Off the course nothing is judged.
    Level plain = level;
    plain.course.reset();
    Tally tally;
    EXPECT_TRUE(PatrolJudge(SmallTraceRun("plain", plain), idle, fixtures[2].output).Faults(&tally).empty());
    EXPECT_EQ(tally.judged[kPatrolReport], 0);
}

} // namespace
} // namespace walkerguards_test
} // namespace e2etest::walker
