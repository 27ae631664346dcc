// The drive file's reader: what each command sets, and that every bad line is named, skipped
// and leaves the lines around it read.
#include "gamedrive.h"

#include "win32keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Feeds short drive scripts to GameDriveParse and compares the filled GameDriveScript and the
// returned error text with what is expected. Settings such as step, bound or pad land in fields of
// the script, while "at" and "on" lines each append one entry to its events. An empty error text
// means that every line was accepted. The tests cover the plain commands, the refusal of bad
// lines, and then the held, mouse, pad and sound forms together with the defaults of a script that
// does not use them.
TEST(GameDrive, ReadsEveryCommandAndKeepsTheEventsInOrder)
{
    GameDriveScript script;
    // The text mixes both line endings, a comment on its own line, a comment after a value and a
    // blank line; none of these may produce an error or an event.
    const std::string errors = GameDriveParse("# a whole run\r\n"
                                              "step 333333\r\n"
                                              "bound 400   # safety net\n"
                                              "trace out/trace.txt\n"
                                              "frames ../frames\n"
                                              "fault adapter\n"
                                              "\n"
                                              "at 1 key VK_RETURN\n"
                                              "at 2 save language\n"
                                              "on 7 key VK_RETURN\n"
                                              "on 1 +40 save main-menu\n"
                                              "on 6/3 +5 world\n",
                                              &script);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(script.step, 333333);
    EXPECT_EQ(script.bound, 400);
    EXPECT_EQ(script.trace, "out/trace.txt");
    EXPECT_EQ(script.frames, "../frames");
    EXPECT_TRUE(script.adapterFault);
    // Asserted, not just expected, because the loop below uses the event's index on the five-row
    // table as well.
    ASSERT_EQ(script.events.size(), 5u);
    // The rows follow the script's lines and not their frame numbers, which run 1, 2, 1, 40, 5. An
    // "at" line has state -1, as it belongs to no state. "on 7 key VK_RETURN" names no offset and
    // gets frame 1, the same as +1.
    const struct
    {
        GameDriveEvent::Kind kind;
        int32_t state;
        int64_t frame;
        int32_t key;
        const char* name;
    } expected[] = {{GameDriveEvent::kKey, -1, 1, VK_RETURN, "VK_RETURN"},
                    {GameDriveEvent::kSave, -1, 2, 0, "language"},
                    {GameDriveEvent::kKey, 7, 1, VK_RETURN, "VK_RETURN"},
                    {GameDriveEvent::kSave, 1, 40, 0, "main-menu"},
                    {GameDriveEvent::kWorld, 6, 5, 0, ""}};
    for (size_t i = 0; i < script.events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(script.events[i].kind, expected[i].kind);
        EXPECT_EQ(script.events[i].state, expected[i].state);
        EXPECT_EQ(script.events[i].frame, expected[i].frame);
        // Only key events have their code compared; the 0 in the other rows is a filler and says
        // nothing about keyCode.
        if (expected[i].kind == GameDriveEvent::kKey)
        {
            EXPECT_EQ(script.events[i].keyCode, expected[i].key);
        }
        // A key event keeps the key's name beside its code, a save keeps the frame's name, and
        // world, which takes no argument, leaves it empty.
        EXPECT_EQ(script.events[i].name, expected[i].name);
        // Only the last line, "on 6/3", names a visit. Visits count from 1, so 0 is free to mean
        // that none was named.
        EXPECT_EQ(script.events[i].visit, i == 4 ? 3 : 0);
    }
}

TEST(GameDrive, NamesEveryBadLineAndSkipsOnlyThatLine)
{
    // One message answers an event that is missing, unknown or given the wrong number of words, as
    // in "at 3", "at 3 press VK_RETURN" and "at 3 hold VK_UP". The text is compared whole, so a
    // new event kind added to the parser's message must be added here too.
    constexpr const char* kEventsError =
        "an event is \"key <name>\", \"hold <name> <frames>\", \"mouse <dx> <dy>\", "
        "\"stick <left|right> <x> <y>\", \"save <name>\", \"memory\", \"hero\", \"actors\", \"scene\", "
        "\"counts\", \"sight\", \"aim\", \"world\", \"hear\", \"seed\", \"wait <path>\" or \"command <console line>\"";
    // Covers a missing number, a side other than the two, a fraction and a value just past either
    // end: 101 and -101 are refused.
    constexpr const char* kStickError = "a stick is \"left\" or \"right\" and two whole numbers from -100 to 100";
    // Many cases sit just outside a limit: step 0, a mouse move of 100001, a pitch of 19.9 and a
    // list of 25 pitches. Others check that a number is read to its end, as "10x" and "440hz" are
    // refused instead of being cut to 10 and 440. A bound too large for an integer gets the same
    // message as one that is not a number.
    const struct
    {
        // Written without its line ending, which the loop adds.
        const char* line;
        // Only the message itself; the loop puts the line number before it and the line ending
        // after it.
        const char* error;
    } cases[] = {
        {"walk 3", "unknown command \"walk\""},
        {"step 0", "step takes one whole number above 0"},
        {"step 10x", "step takes one whole number above 0"},
        {"bound 99999999999999999999999", "bound takes one whole number above 0"},
        {"trace", "trace takes one path"},
        {"frametrace a b", "frametrace takes one path"},
        {"on 18 +12 seed now", kEventsError},
        {"fault display", "the faults are \"adapter\" and \"kill <file name>\""},
        {"fault kill ../gprefs.dat", "fault kill takes a file name without a folder"},
        {"timing", "timing takes the frames to leave out, 0 or more"},
        {"timing -3", "timing takes the frames to leave out, 0 or more"},
        {"at 3 hold VK_UP", kEventsError},
        {"at 3 hold VK_UP 0", "a key is held 1 frame or more"},
        {"at 3 hold VK_NOPE 4", "unknown key \"VK_NOPE\""},
        {"at 3 mouse 5", "a mouse move is two whole numbers from -100000 to 100000"},
        {"at 3 mouse 5 2x", "a mouse move is two whole numbers from -100000 to 100000"},
        {"at 3 mouse 100001 0", "a mouse move is two whole numbers from -100000 to 100000"},
        {"at 3 memory now", kEventsError},
        {"at 3 actors all", kEventsError},
        {"at 0 key VK_RETURN", "a frame number counts from 1"},
        {"at 3", kEventsError},
        {"at 3 key VK_NOPE", "unknown key \"VK_NOPE\""},
        {"at 3 press VK_RETURN", kEventsError},
        {"at 3 hero now", kEventsError},
        {"at 3 command", kEventsError},
        {"on 6 +4 scene all", kEventsError},
        {"on 13 +5 counts 3", kEventsError},
        {"on 6 +5 aim now", kEventsError},
        {"at 3 save ../escape", "a frame's name is a file name without a folder"},
        {"on -1 key VK_RETURN", "a state is a number from 0 to 1000"},
        {"on 7 +0 key VK_RETURN", "the frames after an entry are +1 or more"},
        {"on 7 + key VK_RETURN", "the frames after an entry are +1 or more"},
        {"on 6/0 +5 world", "a visit counts from 1"},
        {"on 6/x world", "a visit counts from 1"},
        {"on 6/2 +5 world now", kEventsError},
        {"on", "on needs a number"},
        {"pad 1", "pad takes nothing"},
        {"undrawn now", "undrawn takes nothing"},
        {"sound on", "sound takes pitches from 20 to 20000 hertz"},
        {"sound 440 19.9", "sound takes pitches from 20 to 20000 hertz"},
        {"sound 440hz", "sound takes pitches from 20 to 20000 hertz"},
        {"sound nan", "sound takes pitches from 20 to 20000 hertz"},
        {"sound 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25", "sound takes up to 24 pitches"},
        {"at 3 stick left 5", kStickError},
        {"at 3 stick middle 5 5", kStickError},
        {"at 3 stick right 101 0", kStickError},
        {"at 3 stick right 0 -101", kStickError},
        {"at 3 stick right 0.5 0", kStickError},
        {"at 3 hear now", kEventsError},
        {"on 1/3 +1 wait", kEventsError},
        {"on 1/3 +1 wait a b", kEventsError},
        {"at 3 key SCE_PADL4", "unknown key \"SCE_PADL4\""},
    };
    for (const auto& c : cases)
    {
        // Names the bad line in a failure, since all the cases share the same checks.
        SCOPED_TRACE(c.line);
        GameDriveScript script;
        // The bad line is always the second of three, between two good ones, so the reader must
        // count lines from 1 and carry on after the error.
        const std::string errors =
            GameDriveParse(std::string("at 1 key VK_DOWN\n") + c.line + "\nat 5 save after\n", &script);
        // Full equality also shows that a bad line yields exactly one message and that its
        // neighbours yield none.
        EXPECT_EQ(errors, std::string("line 2: ") + c.error + "\n");
        // Two events mean that the bad line left no half-read event behind; the names then show
        // that both neighbours survived in order.
        ASSERT_EQ(script.events.size(), 2u);
        EXPECT_EQ(script.events[0].name, "VK_DOWN");
        EXPECT_EQ(script.events[1].name, "after");
    }
}
TEST(GameDrive, ReadsHeldKeysMouseMovesMemoryHeroAndActorLinesCommandsTimingTheKillFaultTheFrameTraceSeedsAndWaits)
{
    GameDriveScript script;
    EXPECT_EQ(GameDriveParse("timing 30\n"
                             "fault kill Velmoran_Ann.sav\n"
                             "at 10 hold VK_UP 120\n"
                             "on 13 +5 mouse -40 7\n"
                             "at 1000 memory\n"
                             "on 6 +30 command  SetObjective 0  0 1 0 # a comment\n"
                             "on 6 +31 hero\n"
                             "on 6 +2 actors\n"
                             "at 12 hold VK_RBUTTON 3\n"
                             "on 6 +40 scene\n"
                             "on 13 +5 counts\n"
                             "frametrace stage.frames\n"
                             "on 18/2 +12 seed\n"
                             "on 1/3 +1 wait /tmp/run.go1\n",
                             &script),
              "");
    EXPECT_EQ(script.timingSkip, 30);
    // The fault takes a bare file name; the test above shows one with a folder being refused.
    EXPECT_EQ(script.killOnReplace, "Velmoran_Ann.sav");
    EXPECT_EQ(script.frameTrace, "stage.frames");
    // Of the fourteen lines, timing, fault and frametrace are settings and add no event, which
    // leaves eleven.
    ASSERT_EQ(script.events.size(), 11u);
    EXPECT_EQ(script.events[0].kind, GameDriveEvent::kHold);
    EXPECT_EQ(script.events[0].keyCode, VK_UP);
    // frame is when the hold starts and frames is how long it lasts: here it starts at frame 10
    // and lasts 120 frames.
    EXPECT_EQ(script.events[0].frame, 10);
    EXPECT_EQ(script.events[0].frames, 120);
    EXPECT_EQ(script.events[1].kind, GameDriveEvent::kMouse);
    EXPECT_EQ(script.events[1].state, 13);
    EXPECT_EQ(script.events[1].frame, 5);
    // The sign must survive the reading, as a move to either side is allowed.
    EXPECT_EQ(script.events[1].dx, -40);
    EXPECT_EQ(script.events[1].dy, 7);
    EXPECT_EQ(script.events[2].kind, GameDriveEvent::kMemory);
    EXPECT_EQ(script.events[2].frame, 1000);
    // The console line as typed, its spacing made single and the comment left out.
    EXPECT_EQ(script.events[3].kind, GameDriveEvent::kCommand);
    EXPECT_EQ(script.events[3].state, 6);
    EXPECT_EQ(script.events[3].frame, 30);
    EXPECT_EQ(script.events[3].name, "SetObjective 0 0 1 0");
    EXPECT_EQ(script.events[4].kind, GameDriveEvent::kHero);
    EXPECT_EQ(script.events[4].frame, 31);
    EXPECT_EQ(script.events[5].kind, GameDriveEvent::kActors);
    EXPECT_EQ(script.events[5].state, 6);
    // The mouse's buttons are held as the window system's button codes.
    EXPECT_EQ(script.events[6].kind, GameDriveEvent::kHold);
    EXPECT_EQ(script.events[6].keyCode, VK_RBUTTON);
    EXPECT_EQ(script.events[7].kind, GameDriveEvent::kScene);
    EXPECT_EQ(script.events[7].frame, 40);
    EXPECT_EQ(script.events[8].kind, GameDriveEvent::kCounts);
    EXPECT_EQ(script.events[8].state, 13);
    EXPECT_EQ(script.events[9].kind, GameDriveEvent::kSeed);
    EXPECT_EQ(script.events[9].state, 18);
    // "18/2" splits into state 18 and visit 2, and the +12 after it is still the frame offset.
    EXPECT_EQ(script.events[9].visit, 2);
    EXPECT_EQ(script.events[10].kind, GameDriveEvent::kWait);
    EXPECT_EQ(script.events[10].visit, 3);
    // A wait takes a path, folders included, unlike the name of a save, where a folder is an
    // error.
    EXPECT_EQ(script.events[10].name, "/tmp/run.go1");
    // Without the command no state is timed.
    GameDriveScript plain;
    EXPECT_EQ(GameDriveParse("bound 3\n", &plain), "");
    // "timing 0" is a valid request, so a script without the command needs a negative value to be
    // told apart from it.
    EXPECT_LT(plain.timingSkip, 0);
    EXPECT_EQ(plain.frameTrace, "");
}

TEST(GameDrive, ReadsThePadItsSticksAndButtonsAndTheSoundLines)
{
    GameDriveScript script;
    EXPECT_EQ(GameDriveParse("pad\n"
                             "sound 440 261.6\n"
                             "on 6 +10 stick left -100 35\n"
                             "on 6 +12 stick right 0 0\n"
                             "on 6 +14 hold SCE_PADL1 30\n"
                             "at 20 key SCE_PADRdown\n"
                             "on 6 +16 hear\n",
                             &script),
              "");
    EXPECT_TRUE(script.pad);
    EXPECT_TRUE(script.sound);
    // The flag stays off unless its own line is given, so it takes a second script to see it set.
    EXPECT_FALSE(script.undrawn);
    GameDriveScript undrawn;
    EXPECT_EQ(GameDriveParse("undrawn\nat 3 save shot\n", &undrawn), "");
    EXPECT_TRUE(undrawn.undrawn);
    // The pitches keep the order of the line and their fractions. The doubles are compared
    // exactly, so 261.6 must be read to the same value as the literal.
    EXPECT_EQ(script.pitches, (std::vector<double>{440.0, 261.6}));
    // The range's ends are pitches too.
    GameDriveScript ends;
    // 20 and 20000 themselves are accepted, while 19.9 is refused in the test of bad lines.
    EXPECT_EQ(GameDriveParse("sound 20 20000\n", &ends), "");
    EXPECT_EQ(ends.pitches, (std::vector<double>{20.0, 20000.0}));
    // The pad and sound lines are settings, so seven lines give five events.
    ASSERT_EQ(script.events.size(), 5u);
    EXPECT_EQ(script.events[0].kind, GameDriveEvent::kStick);
    // A stick event keeps its side in name and its position in dx and dy, the fields a mouse move
    // uses for its distances.
    EXPECT_EQ(script.events[0].name, "left");
    EXPECT_EQ(script.events[0].dx, -100);
    EXPECT_EQ(script.events[0].dy, 35);
    EXPECT_EQ(script.events[1].name, "right");
    // The pad's buttons by the names the bindings give them, apart from every key's code.
    EXPECT_EQ(script.events[2].kind, GameDriveEvent::kHold);
    // A button's code is its own number added to kPadButton, 6 for SCE_PADL1 and 2 for
    // SCE_PADRdown below. Without that base, a bare 2 would be the code of VK_RBUTTON, and a held
    // button could not be told from the mouse's.
    EXPECT_EQ(script.events[2].keyCode, GameDriveEvent::kPadButton + 6);
    EXPECT_EQ(script.events[2].frames, 30);
    EXPECT_EQ(script.events[3].kind, GameDriveEvent::kKey);
    EXPECT_EQ(script.events[3].keyCode, GameDriveEvent::kPadButton + 2);
    EXPECT_EQ(script.events[4].kind, GameDriveEvent::kHear);
    // A script that names neither must leave both off, so the flags set above come from their
    // lines and not from a default.
    GameDriveScript plain;
    EXPECT_EQ(GameDriveParse("bound 3\n", &plain), "");
    EXPECT_FALSE(plain.pad);
    EXPECT_FALSE(plain.sound);
}
} // namespace
