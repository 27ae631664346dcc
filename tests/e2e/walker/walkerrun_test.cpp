// A run's plan and the level script's part of it (walkerrun.h): the drive's lines and what they
// hold each frame, the places and actions the script reads, and the script as each kind of level
// needs it.
#include "walkerrun.h"

#include <gtest/gtest.h>

namespace e2etest::walker
{
namespace walkerrun_test
{
namespace
{

// Built at the real frame step (four frames to a drive's): each line at its frame, the keys held
// over their frames, a crouch, the mouse's moves added up per frame, the script's hand over him
// (not judged) and the segments' frames.
TEST(WalkerRun, TheBuilderWritesEachLineAtItsFrameAndKeepsWhatItHoldsEachFrame)
{
    const Level level = SampleLevel();
    WalkRun run;
    run.level = &level;
    Builder b(&run, 200, 4);
    EXPECT_EQ(b.Frames(3), 12);
    Segment s;
    s.kind = "face", s.what = "a face", s.place = true;
    s.at[0] = 10.0f, s.at[1] = 20.0f, s.at[2] = -30.5f;
    s.facing = 90.0f;
    b.Begin(s);
    b.Hold(201, kW | kA, 8);
    b.Click(205, "VK_C");
    b.Click(206, "VK_SPACE");
    b.Mouse(207, 0, 0);
    b.Mouse(207, 30, -5);
    b.Mouse(207, 10);
    b.Wait(b.Frames(10));
    b.End();
    b.Reset();
    b.Put(b.Cursor(), {1.0f, 2.0f}, 0.0f, 0.0f);
    b.Action(b.Cursor(), "open");
    b.ResetBefore(300);

    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "on 6 +201 hold VK_W 8", "on 6 +201 hold VK_A 8", "on 6 +205 key VK_C",
                             "on 6 +206 key VK_SPACE", "on 6 +207 mouse 30 -5", "on 6 +207 mouse 10 0",
                             "on 6 +240 command SetHeroControl 0 0", "on 6 +241 command SetHeroControl 0 1",
                             "on 6 +298 command SetHeroControl 0 0", "on 6 +299 command SetHeroControl 0 1"}));
    EXPECT_EQ(run.places, (std::vector<std::string>{"200: ('', 10.00, 20.00, -30.50, 1.000, 0.000), ",
                                                    "243: ('', 1.00, 0.00, 2.00, 0.000, 1.000), "}));
    EXPECT_EQ(run.actions, (std::vector<std::string>{"243: 'open', "}));
    EXPECT_EQ(run.held.size(), 8u);
    EXPECT_EQ(run.held.at(201), uint32_t(kW | kA));
    EXPECT_EQ(run.held.count(209), 0u);
    EXPECT_EQ(run.crouches, (std::set<long>{205}));
    EXPECT_EQ(run.mouse.size(), 1u);
    EXPECT_EQ(run.mouse.at(207), (std::pair<int, int>{40, -5}));
    EXPECT_EQ(run.handled, (std::set<long>{240, 241, 242, 298, 299, 300}));
    ASSERT_EQ(run.segments.size(), 1u);
    EXPECT_EQ(run.segments[0].from, 200);
    EXPECT_EQ(run.segments[0].to, 239);
    EXPECT_EQ(run.end, 240);
}

// The script puts him where the places say and does the actions; the test sectors' tank is
// driven to TANK_DRIVE and their soldiers see nothing; the first sector's guards neither see nor
// hear; a made level's actors are its own.
TEST(WalkerRun, TheLevelScriptIsWrittenForEachKindOfLevel)
{
    const std::vector<Level> levels = WalkerLevels({});
    Level made;
    made.random = true;
    struct Row
    {
        const Level* level;
        std::vector<const char*> has, hasNot;
    };
    const Row rows[] = {
        {&levels[0], {"for guard in guards:", "event.sound"}, {"TANK_DRIVE =", "_walk_actors = actors", "def tank"}},
        {&levels[1],
         {"def tank(name, at):", "def soldier(name, at):"},
         {"for guard in guards:", "_walk_actors = actors"}},
        {&made, {"_walk_actors = actors\n"}, {"TANK_DRIVE =", "for guard in guards:", "def tank"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.level->name);
        WalkRun run;
        run.level = row.level;
        Builder b(&run, 50);
        Segment s;
        s.place = true, s.frameOf = "TANK";
        b.Begin(s);
        b.Action(60, "turn 1000 0");
        const std::string script = RunScript(run);
        EXPECT_NE(script.find("WALK = {50: ('TANK', 0.00, 0.00, 0.00, 0.000, 1.000), }"), std::string::npos) << script;
        EXPECT_NE(script.find("WALK_DO = {60: 'turn 1000 0', }"), std::string::npos);
        EXPECT_NE(script.find("scenaric.AddEventActor(hero, event.timer4, 0, _walk, 0)"), std::string::npos);
        for (const char* text : row.has)
            EXPECT_NE(script.find(text), std::string::npos) << text;
        for (const char* text : row.hasNot)
            EXPECT_EQ(script.find(text), std::string::npos) << text;
    }
    WalkRun sectors;
    sectors.level = &levels[1];
    EXPECT_EQ(RunScript(sectors).rfind("\nTANK_DRIVE = (950.000000, -650.000000)\n", 0), 0u);
}

} // namespace
} // namespace walkerrun_test
} // namespace e2etest::walker
