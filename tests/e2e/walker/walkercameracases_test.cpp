// The camera's cases (walkercameracases.h): the spots the view turns at stand clear, of every
// kind, and the standing turns move the mouse as they say.
#include "walkercameracases.h"
#include "walkerscene.h"

#include <gtest/gtest.h>

#include <map>

namespace e2etest::walker
{
namespace walkercameracases_test
{
namespace
{

TEST(WalkerCameraJudge, TheStandingSpotsOfTheFirstSectorAreOfEveryKindAndClearOfItsSolids)
{
    const Level level = SampleLevel();
    std::map<std::string, int> kinds;
    for (const CameraSpot& spot : CameraSpots(level))
    {
        SCOPED_TRACE(spot.what);
        ++kinds[spot.kind];
        float depth = 0.0f;
        EXPECT_EQ(InsideOf(level, Scene{}, spot.at, spot.y, &depth), "");
        EXPECT_NEAR(Support(level, spot.at, spot.y, true), spot.y, 1.0f);
    }
    for (const char* kind : {"wall", "corner", "door", "overhang", "ladder top"})
        EXPECT_GT(kinds[kind], 0) << kind;
}
// Each spot drawn is put in a segment of its own; the view turns half a turn at once, a whole
// turn in twelve steps, up and down as far as it goes, then a whole turn aiming and one crouched.
TEST(WalkerCameraCases, EachStandingTurnPutsHimAtASpotAndTurnsTheViewRound)
{
    const Level level = SampleLevel();
    WalkRun run;
    run.level = &level;
    Builder b(&run, 100);
    PlaceStandingTurns(b, level, 1, 2.0f, "a run");
    ASSERT_EQ(run.segments.size(), 5u) << "one spot of each kind";
    for (const Segment& s : run.segments)
    {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.kind, "camera");
        EXPECT_TRUE(Standable(level, {s.at[0], s.at[2]}, s.at[1]));
        EXPECT_EQ(s.to - s.from + 1, kStandFrames);
        int turned = 0, up = 0, down = 0;
        for (const auto& [frame, move] : run.mouse)
            if (frame >= s.from && frame <= s.to)
            {
                turned += move.first;
                up = std::min(up, move.second);
                down = std::max(down, move.second);
            }
        EXPECT_EQ(turned, int(std::lround(180.0f * 2.0f)) + 12 * int(std::lround(30.0f * 2.0f)) +
                              8 * int(std::lround(90.0f * 2.0f)));
        EXPECT_EQ(up, -600);
        EXPECT_EQ(down, 600);
    }
}

} // namespace
} // namespace walkercameracases_test
} // namespace e2etest::walker
