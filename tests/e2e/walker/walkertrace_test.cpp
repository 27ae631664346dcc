// The frame trace read (walkertrace.h): the hero, the other actors and the camera of each frame of
// the stage's first entry, from lines as the game writes them.
#include "walkertrace.h"

#include <gtest/gtest.h>

namespace e2etest::walker
{
namespace walkertrace_test
{
namespace
{

// The hero's place, facing, state, animation and head; the others' places, hit points and
// skills (an actor without a place is listed unplaced); the camera's eye and the way it looks.
// A line of another entry, a line that is no frame's and a frame without the hero are passed over
// or read as such.
TEST(WalkerTrace, EachFrameOfTheFirstEntryIsReadAsTheGameWroteIt)
{
    const std::string text =
        "frame 238 entry 1 +60 over - | hero Hero at -912.34 0.00 845.42 facing -1.000 0.000 hp 100 skill "
        "MS_HEROMOVE move 26 static 0 rounds 8 4 state 2 head -912.34 170.00 845.42 weapon RIFLE events 259:0.000 "
        "| actor pistol hp 0 events | actor SENTRY at 600.00 0.00 -250.00 facing 0.000 1.000 hp 60 skill "
        "MS_PNJMOVE move 0 static 0 events 256:0.000 | camera -912.34 374.93 795.31 looking 0.000 -0.980 0.200 "
        "| fade 0 0.00 1 | alive 221\n"
        "frame 239 entry 2 +0 over - | hero Hero at 1.00 2.00 3.00 facing 1.000 0.000 hp 100 state 1\n"
        "drive: the stage entered\n"
        "frame 240 entry 1 +61 over - | actor DOOR01 at -60.00 0.00 210.00 facing 1.000 0.000 hp 0 skill "
        "MS_MOVE_DOF events 517:10000.000 | camera 0 0 0\n";
    const std::vector<Seen> frames = ReadFrames(text);
    ASSERT_EQ(frames.size(), 2u);

    const Seen& s = frames[0];
    EXPECT_EQ(s.since, 60);
    ASSERT_TRUE(s.hero);
    EXPECT_FLOAT_EQ(s.at[0], -912.34f);
    EXPECT_FLOAT_EQ(s.at[2], 845.42f);
    EXPECT_LT(AngleBetween(s.Forward(), {0.0f, -1.0f}), 0.01f) << "facing south";
    EXPECT_EQ(s.state, 2);
    EXPECT_EQ(s.move, 26);
    ASSERT_TRUE(s.head);
    EXPECT_FLOAT_EQ(s.headAt[1], 170.0f);
    ASSERT_TRUE(s.seen);
    EXPECT_FLOAT_EQ(s.eye[1], 374.93f);
    EXPECT_FLOAT_EQ(s.look[1], -0.98f);
    EXPECT_NEAR(s.camera, HeadingOf({0.0f, 0.2f}), 1e-4f);
    ASSERT_EQ(s.others.size(), 2u);
    EXPECT_EQ(s.others[0].name, "pistol");
    EXPECT_FALSE(s.others[0].placed);
    EXPECT_EQ(s.others[1].name, "SENTRY");
    EXPECT_TRUE(s.others[1].placed);
    EXPECT_EQ(s.others[1].hp, 60);
    EXPECT_EQ(s.others[1].skill, "MS_PNJMOVE");
    EXPECT_FLOAT_EQ(s.others[1].right.z, 1.0f);

    const Seen& door = frames[1];
    EXPECT_EQ(door.since, 61);
    EXPECT_FALSE(door.hero);
    EXPECT_FALSE(door.seen) << "a camera without the way it looks";
    ASSERT_EQ(door.others.size(), 1u);
    EXPECT_EQ(door.others[0].skill, "MS_MOVE_DOF");
    EXPECT_FLOAT_EQ(door.others[0].at[2], 210.0f);
}

} // namespace
} // namespace walkertrace_test
} // namespace e2etest::walker
