// The plane and the keys (walkerplane.h): where the keys push at every camera heading, which keys
// push along a heading, and a node's facing from its right.
#include "walkerplane.h"

#include <gtest/gtest.h>

namespace e2etest::walker
{
namespace walkerplane_test
{
namespace
{

// W ahead of the camera, S toward it, A to the screen's left, D to its right, a pair between its
// two keys; KeysFor finds the same keys back from the push, and none for a heading between.
TEST(WalkerPlane, TheKeysPushWhereTheScreenSaysAndKeysForFindsThemBackAtEveryCameraHeading)
{
    struct Row
    {
        uint32_t keys;
        float offset; ///< the push's heading from the camera's (plus: toward the screen's left)
        bool pair;
    };
    const Row rows[] = {{kW, 0.0f, false},       {kS, 180.0f, false},      {kA, 90.0f, false},
                        {kD, -90.0f, false},     {kW | kA, 45.0f, true},   {kW | kD, -45.0f, true},
                        {kS | kA, 135.0f, true}, {kS | kD, -135.0f, true}, {kW | kWalkKey, 0.0f, false}};
    for (float camera = -180.0f; camera < 180.0f; camera += 15.0f)
        for (const Row& row : rows)
        {
            SCOPED_TRACE(KeyNames(row.keys) + " at camera " + std::to_string(camera));
            V2 push;
            ASSERT_TRUE(PushOf(row.keys, camera, &push));
            EXPECT_NEAR(Length(push), 1.0f, 1e-4f);
            EXPECT_LT(AngleBetween(push, Dir(camera + row.offset)), 0.1f);
            EXPECT_EQ(KeysFor(HeadingOf(push), camera, row.pair), row.keys & ~uint32_t(kWalkKey));
            EXPECT_EQ(KeysFor(HeadingOf(push) + 20.0f, camera, row.pair), 0u);
        }
    V2 none;
    EXPECT_FALSE(PushOf(0, 0.0f, &none));
    EXPECT_FALSE(PushOf(kWalkKey, 0.0f, &none));
}

TEST(WalkerPlane, HeadingsWrapAndANodeFacesSquareToItsRight)
{
    EXPECT_FLOAT_EQ(Wrap(190.0f), -170.0f);
    EXPECT_FLOAT_EQ(Wrap(-180.0f), 180.0f);
    EXPECT_FLOAT_EQ(Wrap(540.0f), 180.0f);
    // North is +z, east +x; a node whose right is +x faces north, one whose right is -z faces east.
    EXPECT_NEAR(HeadingOf(ForwardOfRight({1.0f, 0.0f})), 0.0f, 1e-4f);
    EXPECT_NEAR(HeadingOf(ForwardOfRight({0.0f, -1.0f})), 90.0f, 1e-4f);
    EXPECT_NEAR(HeadingOf(Dir(-135.0f)), -135.0f, 1e-3f);
    EXPECT_EQ(KeyNames(kW | kA | kWalkKey), "W+A+Shift");
    EXPECT_EQ(KeyNames(0), "none");
}

} // namespace
} // namespace walkerplane_test
} // namespace e2etest::walker
