// The shot judge (walkershots.h) on small made-up traces, read from lines as the game writes them:
// a round that stops at a wreck's hull (or passes within its reach, the round's width), passes
// where a fallen soldier stood or strikes a guard in the open is sound; one through the hull (to
// the guard behind it, or to the wall beyond), one stopped where a fallen soldier stood and one
// that struck the air each fail, saying so.
#include "smalltrace.h"
#include "walkershots.h"

namespace e2etest::walker
{
namespace walkershots_test
{
namespace
{

/// A yard with a wall across its north, and the tank's hull as the body its actor carries.
Level Yard()
{
    Level level;
    level.name = "a yard";
    const float groundLow[3] = {-2000.0f, -20.0f, -2000.0f}, groundHigh[3] = {2000.0f, 0.0f, 2000.0f};
    const float wallLow[3] = {-2000.0f, 0.0f, 1000.0f}, wallHigh[3] = {2000.0f, 300.0f, 1020.0f};
    level.boxes = {Rect("ground", groundLow, groundHigh), Rect("north wall", wallLow, wallHigh)};
    level.bodies = {TankBody()};
    return level;
}

/// A frame's line: the hero south of the tank, the tank (destroyed or not) at the middle, a soldier
/// fallen between them and a guard alive north of it; the round given ended in frame 6.
std::string Line(long f, int tankHp, const char* shot)
{
    return "frame " + std::to_string(100 + f) + " entry 1 +" + std::to_string(f) +
           " over - | hero Hero at 0.00 0.00 -850.00 facing 1.000 0.000 hp 100 state 1"
           " | actor TANK at 0.00 0.00 0.00 facing 1.000 0.000 hp " +
           std::to_string(tankHp) +
           " skill MS_PANZERMOVE | actor FALLEN at 0.00 0.00 -490.00 facing -1.000 0.000 hp 0 skill MS_PNJMOVE"
           " | actor GUARD at 0.00 0.00 410.00 facing -1.000 0.000 hp 60 skill MS_PNJMOVE"
           " | camera 0.00 170.00 -1100.00 looking 0.000 0.000 1.000 | shots" +
           (f == 6 ? std::string(" ") + shot : std::string()) + "\n";
}

TEST(WalkerShotJudge, ARoundEndsWhereItFirstMeetsWhatIsSolidToIt)
{
    const Level level = Yard();
    struct Fixture
    {
        const char* name;
        int tankHp;
        const char* shot;
        const char* says; ///< "" for no fault
        bool atAWreck, pastTheFallen;
    };
    const Fixture fixtures[] = {
        {"stopped at the wreck's hull past the fallen soldier", 0,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 100.00 -320.00 actor TANK screen 1 2 cross none",
         "", true, true},
        {"stopped at a living tank's hull", 1000,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 100.00 -320.00 actor TANK screen 1 2 cross none",
         "", false, true},
        {"passing over the wreck's hull within its reach, taken as striking it", 0,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 260.00 0.00 actor TANK screen 1 2", "", true, false},
        {"struck the wreck far over it", 0,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 600.00 0.00 actor TANK screen 1 2",
         "it struck TANK at 0 600 0, off the tank's hull", false, false},
        {"at the guard beside the wreck, in the open", 0,
         "shot Hero fired +5 from 800.00 140.00 410.00 ends 22.00 120.00 410.00 actor GUARD screen off", "", false,
         false},
        {"into the ground short of the fallen soldier", 0,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 0.00 -600.00 world 0 0", "", false, false},
        {"through the wreck's hull to the guard behind it", 0,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 100.00 390.00 actor GUARD screen 1 2",
         "it went through the tank's hull", false, true},
        {"through the wreck and the guard to the wall", 0,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 80.00 1000.00 world 0 0 sight clear",
         "it went through the tank's hull", false, true},
        {"stopped where the fallen soldier stood", 0,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 130.00 -510.00 actor FALLEN screen 1 2",
         "where FALLEN stood, fallen", false, false},
        {"struck the world in the air over the wreck", 0,
         "shot Hero fired +5 from 0.00 140.00 -800.00 ends 0.00 260.00 0.00 world 0 0",
         "where the level has nothing solid", false, false},
    };
    for (const Fixture& fixture : fixtures)
    {
        SCOPED_TRACE(fixture.name);
        std::string text;
        for (long f = 0; f <= 20; ++f)
            text += Line(f, fixture.tankHp, fixture.shot);
        const std::vector<Seen> frames = ReadFrames(text);
        ASSERT_EQ(frames.size(), 21u);
        ASSERT_EQ(frames[6].shots.size(), 1u) << "the round read";
        const WalkRun run = SmallTraceRun(fixture.name, level);
        Tally tally;
        const std::vector<Fault> faults = ShotJudge(run, frames).Faults(&tally);
        EXPECT_TRUE(OnlyFault(faults, *fixture.says ? kShotEnds : -1, fixture.says));
        EXPECT_EQ(tally.judged[kShotEnds], 1);
        EXPECT_EQ(tally.shotsAtAWreck, fixture.atAWreck ? 1 : 0);
        EXPECT_EQ(tally.shotsPastTheFallen, fixture.pastTheFallen ? 1 : 0);
    }
}

// Rounds of several shooters ending in one frame are each read: the one that flew out too.
TEST(WalkerShotJudge, EveryRoundOfAFrameIsRead)
{
    const std::vector<Seen> frames = ReadFrames(
        "frame 9 entry 1 +3 over - | hero Hero at 0.00 0.00 0.00 facing 1.000 0.000 hp 100 | shots shot Hero fired +2 "
        "from 1.00 2.00 3.00 ends 4.00 5.00 6.00 actor GUARD2 screen 1 2 cross 3 4 sight clear shot TANK fired ? from "
        "0.00 0.00 0.00 ends 7.00 8.00 9.00 out screen unknown lost 2\n");
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].shots.size(), 2u);
    const Shot& hero = frames[0].shots[0];
    EXPECT_EQ(hero.shooter, "Hero");
    EXPECT_EQ(hero.fired, 2);
    EXPECT_EQ(hero.kind, 'a');
    EXPECT_EQ(hero.hit, "GUARD2");
    EXPECT_FLOAT_EQ(hero.from[2], 3.0f);
    EXPECT_FLOAT_EQ(hero.end[1], 5.0f);
    const Shot& tank = frames[0].shots[1];
    EXPECT_EQ(tank.shooter, "TANK");
    EXPECT_EQ(tank.fired, -1);
    EXPECT_EQ(tank.kind, 'o');
    EXPECT_EQ(tank.hit, "");
}

} // namespace
} // namespace walkershots_test
} // namespace e2etest::walker
