// The camera's cases (walkercameracases.h): the spots the view turns at stand clear, of every
// kind.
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
    for (const char* kind : {"wall", "corner", "door", "overhang"})
        EXPECT_GT(kinds[kind], 0) << kind;
}

} // namespace
} // namespace walkercameracases_test
} // namespace e2etest::walker
