// A dead man as he lies (walkerdead.h), on the death course's own description: a part lying on a
// slope, a stair or a roof lies on what is under it; one out over a roof's edge, a bridge's side or
// a ramp's open side lies over air; one drawn into a step is in it; and a part's way in a frame.
#include "walkerdead.h"

#include "randomlevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace e2etest::walker
{
namespace walkerdead_test
{
namespace
{

TEST(WalkerDead, APartLiesOnASlopeAStairOrARoofAndOverAirPastAnEdgeOrAnOpenSide)
{
    const Level course = MadeLevel(DeathCourseLevel(), "the death course");
    const auto box = [&course](const char* what) -> const Box&
    {
        const auto it = std::find_if(course.boxes.begin(), course.boxes.end(), [&](const Box& b) { return b.what == what; });
        EXPECT_NE(it, course.boxes.end()) << what;
        return *it;
    };
    const Box& slope = box("slope of 58 degrees");
    const Box& roof = box("roof 1");
    const Box& bridge = box("bridge");
    const Box& ramp = box("ramp of 30 degrees");
    const Box& step = box("open stair's step 3");
    struct Case
    {
        const char* what;
        V2 at;
        float over; ///< over the top there (its box's, or the ground's 0)
        const Box* on;
        bool overAir, inSolid;
    } cases[] = {
        // A lying part 11 over a slope of 58 degrees, square to it, stands 21 over it.
        {"a head lying on the slope of 58 degrees", {-100.0f, -1140.0f}, 21.0f, &slope, false, false},
        {"a knee 50 up, square to the slope, 94 over it", {-100.0f, -1140.0f}, 94.0f, &slope, false, false},
        {"a head on the roof 55 high", {850.0f, 300.0f}, 11.0f, &roof, false, false},
        {"a hand over the open stair's third step, on its nose", {1200.0f, -1150.0f}, 41.0f, &step, false, false},
        {"a head out past the roof's edge, 66 over the ground", {690.0f, 300.0f}, 66.0f, nullptr, true, false},
        {"an elbow past the bridge's side, 250 up", {-600.0f, 540.0f}, 261.0f, nullptr, true, false},
        {"a body's middle past the ramp's open side, 93 up", {1014.0f, -1139.0f}, 93.0f, nullptr, true, false},
        {"a head drawn 5 into the stair's step", {1200.0f, -1150.0f}, -5.0f, &step, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float top = c.on ? c.on->Top(c.at) : 0.0f;
        const DrawnPart part = {{c.at.x, top + c.over, c.at.z}, 6.0f};
        const float over = OverWhatIsUnder(course, part);
        const float square = c.on ? 1.0f / std::sqrt(1.0f + Dot(c.on->slope, c.on->slope)) : 1.0f;
        if (!c.inSolid)
            EXPECT_NEAR(over, c.over * square, 0.01f);
        EXPECT_EQ(over > kLyingPart + kOverAir, c.overAir) << over;
        EXPECT_EQ(SolidAround(course, part).empty(), !c.inSolid);
    }
}

TEST(WalkerDead, APartsWayInAFrameIsTheFarthestAnyOnePartWent)
{
    const float head[3] = {0, 11, -75};
    const std::vector<DrawnPart> before = DrawnParts(true, head, {{{0, 11, 0}}, {{0, 11, 89}}});
    ASSERT_EQ(before.size(), 3u);
    std::vector<DrawnPart> after = before;
    after[1].at[0] += 3.0f;
    after[2].at[1] -= 4.0f, after[2].at[2] += 3.0f;
    EXPECT_NEAR(FarthestPartMoved(before, after), 5.0f, 1e-4f);
    after.pop_back();
    EXPECT_EQ(FarthestPartMoved(before, after), 0.0f) << "parts that differ in number are no way";
    EXPECT_TRUE(DrawnParts(false, head, {}).empty());
}
} // namespace
} // namespace walkerdead_test
} // namespace e2etest::walker
