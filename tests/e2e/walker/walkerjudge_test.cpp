// The body's judge (walkerjudge.h) on small made-up traces over the first sector: each invariant
// finds the fault it is for, with its message, and what the game may do finds none.
#include "smalltrace.h"
#include "walkerjudge.h"

#include "levelcontent.h"

#include <algorithm>
#include <cmath>

namespace e2etest::walker
{
namespace walkerjudge_test
{
namespace
{

/// The first sector's door as a trace sees it, shut (its leaf along +x from the hinge); placed
/// from the frame the game put it where it stands.
Other SampleDoor(bool placed)
{
    Other door;
    door.name = "DOOR01", door.placed = placed, door.right = {1.0f, 0.0f};
    door.at[0] = kLevelDoorHinge[0], door.at[2] = kLevelDoorHinge[2];
    return door;
}

/// A soldier as a trace sees him, standing at x y z.
Other Soldier(float x, float y, float z)
{
    Other soldier;
    soldier.name = "GUARD1", soldier.skill = "MS_PNJMOVE", soldier.hp = 60, soldier.placed = true;
    soldier.at[0] = x, soldier.at[1] = y, soldier.at[2] = z;
    return soldier;
}

/// A soldier as a trace sees him at the yard's middle: alive and standing before frame dead, then
/// at 0 hit points with his head head over his feet.
Other Killed(long f, long dead, float head)
{
    Other soldier = Soldier(0, 0, 0);
    soldier.hp = f < dead ? 60 : 0;
    soldier.head = true;
    soldier.headAt[1] = f < dead ? 170.0f : head;
    return soldier;
}

/// His head drawn head over his feet (a crouch's 125, a standing man's 170).
void Head(Seen* s, float head)
{
    s->head = true;
    s->headAt[0] = s->at[0], s->headAt[1] = s->at[1] + head, s->headAt[2] = s->at[2];
}

/// His head drawn head over his feet and out along +z (an aimed stance's, 158 high and 52 out).
void HeadOut(Seen* s, float head, float out)
{
    Head(s, head);
    s->headAt[2] += out;
}

// The judge on small made-up traces: each invariant finds the fault it is for, with its message,
// and a plain walk north finds none.
TEST(WalkerJudge, EachInvariantFindsItsFaultInASmallTrace)
{
    // A slab 140 high over the open ground west of the yard's middle, from z = -700 to -600: room
    // for him crouched, none standing.
    Level level = SampleLevel();
    const float slabLow[3] = {-700.0f, 140.0f, -700.0f}, slabHigh[3] = {-600.0f, 170.0f, -600.0f};
    level.boxes.push_back(Rect("a low slab", slabLow, slabHigh));
    // The door blocks at every turn of its leaf, as the levels made at random's doors do (the
    // fixtures with it shut see no change).
    level.bodies[0].whileShutOnly = false;
    struct Fixture
    {
        const char* name;
        int expected; ///< the invariant, or -1 for none
        const char* says;
        // The hero's place (x y z), state and facing (heading) at frame f of 1..20.
        void (*at)(long f, Seen* s);
        uint32_t keys;
        long pushedFrom = 0; ///< the keys are held from this frame on (pushing from the next)
    };
    const Fixture fixtures[] = {
        {"a plain walk north", -1, "",
         [](long f, Seen* s) { s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2; }, kW},
        {"inside the west crate", kInside, "into crate west",
         [](long f, Seen* s) { s->at[0] = -230, s->at[2] = -260.0f + 2.0f * float(f), s->state = 2; }, kW},
        {"standing in the air", kAbove, "above what is under him",
         [](long f, Seen* s) { s->at[0] = 20.0f * float(f), s->at[1] = 40, s->at[2] = -600, s->state = 2; }, kA},
        {"climbing past the ladder's top", kAbove, "above its top",
         [](long f, Seen* s) { s->at[0] = 448, s->at[1] = 300.0f + 10.0f * float(f), s->at[2] = 480, s->state = 160; },
         kA},
        {"put on the ladder walking away from it", kGrab, "pushing 180 degrees away from it",
         [](long f, Seen* s)
         {
             s->at[0] = 440.0f + 4.0f * float(std::min(f, 9L)), s->at[2] = 480, s->state = f < 10 ? 2 : 192;
             s->right = {0.0f, -1.0f}; // facing east, away from the ladder's face
         },
         kA},
        {"running on the spot in the open", kOnTheSpot, "nothing ahead",
         [](long, Seen* s) { s->at[0] = 0, s->at[2] = -600, s->state = 2; }, kW},
        {"held where he runs by the door's leaf swung open into his way", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 30.0f + 0.3f * float(f), s->at[2] = 120.0f - 0.3f * float(f), s->state = 2;
             Other door = SampleDoor(true);
             const float open = (14.0f + float(f)) * 3.14159265f / 180.0f;
             door.right = {std::cos(open), -std::sin(open)};
             s->others.push_back(door);
         },
         kD},
        // Pushed north as a roll ends: it carries him south, he gets up, turns and walks north
        // back past where the push found him, never on one spot for half a second.
        {"a roll carrying him away from the push, then up and walking back", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->state = f <= 8 ? 13 : 2;
             s->at[2] = f <= 6 ? -600.0f - 15.0f * float(f) : -690.0f + 8.0f * float(std::max(0L, f - 11));
         },
         kW, 4},
        // A roll whose turn toward the push a wall in its way held: it carries him across it and
        // a little back, along his facing.
        {"a roll held off the push's way, carrying him across it", -1, "",
         [](long f, Seen* s)
         { s->at[0] = 7.5f * float(f), s->at[2] = -600.0f - 2.7f * float(f), s->state = 13, s->move = 10; },
         kW, 4},
        {"creeping back across the push, walking", kShaking, "crept back",
         [](long f, Seen* s) { s->at[0] = 7.5f * float(f), s->at[2] = -600.0f - 2.7f * float(f), s->state = 2; }, kW,
         4},
        {"back and forth against a wall", kShaking, "back and forth",
         [](long f, Seen* s) { s->at[0] = f % 2 ? 2.0f : -2.0f, s->at[2] = -1130, s->state = 2; }, kS},
        {"creeping back from a wall", kShaking, "crept back",
         [](long f, Seen* s) { s->at[0] = -200, s->at[2] = 140.0f - float(f), s->state = 2; }, kW},
        {"left standing in the door's leaf put on him", kInsideABody, "into the door's leaf",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = 214, s->state = 1;
             s->others.push_back(SampleDoor(f >= 5));
         },
         0},
        {"the door's leaf shut on him, and he out of it the frame after", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = f < 11 ? 214.0f : 232.0f, s->state = 1;
             s->others.push_back(SampleDoor(f >= 10));
         },
         0},
        {"the door's leaf put on him, and he put out of it 60 away the frame after", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = f < 11 ? 214.0f : 274.0f, s->state = 1;
             s->others.push_back(SampleDoor(f >= 10));
         },
         0},
        {"the door's leaf put over his side short of his middle, and he put out of it 60 away the frame after", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = f < 11 ? 240.0f : 300.0f, s->state = 1;
             s->others.push_back(SampleDoor(f >= 10));
         },
         0},
        {"carried 60 in a frame from beside the door's leaf standing there", kSpeed, "in a frame",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = f < 11 ? 232.0f : 292.0f, s->state = 1;
             s->others.push_back(SampleDoor(true));
         },
         0},
        {"crouched, walking under a slab over his crouched head", -1, "",
         [](long f, Seen* s) { s->at[0] = -650, s->at[2] = -760.0f + 8.0f * float(f), s->state = 4, Head(s, 125); },
         kW},
        {"standing, walking under a slab under his head", kInside, "into a low slab",
         [](long f, Seen* s) { s->at[0] = -650, s->at[2] = -760.0f + 8.0f * float(f), s->state = 2, Head(s, 170); },
         kW},
        {"walking under a slab just under his head's bone, his head's top in it", kInside, "into a low slab",
         [](long f, Seen* s) { s->at[0] = -650, s->at[2] = -760.0f + 8.0f * float(f), s->state = 4, Head(s, 145); },
         kW},
        {"crouched, walking under a slab his crouched head's top reaches", kHeadTopIn,
         "his head drawn at -650.0 132.0 -704.0, its top 3.1 into a low slab",
         [](long f, Seen* s) { s->at[0] = -650, s->at[2] = -760.0f + 8.0f * float(f), s->state = 4, Head(s, 132); },
         kW},
        {"rolling, his head going round under a slab", -1, "",
         [](long f, Seen* s)
         { s->at[0] = -650, s->at[2] = -760.0f + 8.0f * float(f), s->state = 13, Head(s, float(10 + 5 * f)); },
         kW},
        {"walking up a floor rising under the slab, his head's top into it", kHeadTopIn, "its top 2.0 into a low slab",
         [](long f, Seen* s)
         {
             s->at[0] = -650, s->at[1] = f < 10 ? 0.0f : 10.0f, s->at[2] = -710.0f + float(std::min(f, 10L)),
             s->state = 2, Head(s, 120);
         },
         0},
        // Aimed, his head drawn 52 out beside the slab's west side, 10 under its underside: its
        // ball comes over the edge 3 out from it, and clears it 7 out.
        {"aimed beside the slab, his head's ball over its side's edge", kHeadTopIn,
         "his head drawn at -703.0 130.0 -655.0, its top 1.6 into a low slab",
         [](long, Seen* s) { s->at[0] = -703, s->at[2] = -707, s->state = 9, HeadOut(s, 130, 52); }, 0},
        {"aimed beside the slab, his head's ball just out from its side's edge", -1, "",
         [](long, Seen* s) { s->at[0] = -707, s->at[2] = -707, s->state = 9, HeadOut(s, 130, 52); }, 0},
        {"crouched, held at the mouth of a slab over his crouched head", kOnTheSpot, "nothing ahead",
         [](long, Seen* s) { s->at[0] = -650, s->at[2] = -745, s->state = 4, Head(s, 125); }, kW},
        {"standing, held at the mouth of a slab under his head", -1, "",
         [](long, Seen* s) { s->at[0] = -650, s->at[2] = -745, s->state = 2, Head(s, 170); }, kW},
        // Aimed, his head hangs out past his body: the shut leaf's south face is at z = 205.
        {"aimed before the door's leaf, his head drawn through it", kHeadThrough,
         "his head drawn at 0.0 158.0 212.0 is 7.0 through the face of the door's leaf",
         [](long, Seen* s)
         {
             s->at[0] = 0, s->at[2] = 160, s->state = 9, HeadOut(s, 158, 52);
             s->others.push_back(SampleDoor(true));
         },
         0},
        {"aimed before the door's leaf, his head drawn just short of it", -1, "",
         [](long, Seen* s)
         {
             s->at[0] = 0, s->at[2] = 150, s->state = 9, HeadOut(s, 158, 52);
             s->others.push_back(SampleDoor(true));
         },
         0},
        {"aimed at the yard's south wall, his head drawn into it", kHeadThrough, "through the face of south wall",
         [](long, Seen* s) { s->at[0] = 0, s->at[2] = -1130, s->state = 9, HeadOut(s, 158, -55); }, 0},
        {"fallen by the door's leaf, his head through it lower than his waist", -1, "",
         [](long, Seen* s)
         {
             s->at[0] = 0, s->at[2] = 160, s->state = 15, HeadOut(s, 40, 52);
             s->others.push_back(SampleDoor(true));
         },
         0},
        {"a soldier left standing in the door's leaf", kInsideABody, "the soldier GUARD1",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             s->others.push_back(SampleDoor(true));
             s->others.push_back(Soldier(0, 0, 214));
         },
         kW},
        {"a soldier the door's leaf is put on, out of it the frame after", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             s->others.push_back(SampleDoor(f >= 10));
             s->others.push_back(Soldier(0, 0, f < 11 ? 214.0f : 262.0f));
         },
         kW},
        {"a soldier put out of the door's leaf into the air", kPutOff, "the soldier GUARD1",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             s->others.push_back(SampleDoor(f >= 10));
             s->others.push_back(Soldier(0, f < 11 ? 0.0f : 60.0f, f < 11 ? 214.0f : 262.0f));
         },
         kW},
        {"a soldier walking into a slab under his head", kInside,
         "the soldier GUARD1 at -650.0 0.0 -712.0: his middle is 3.0 into a low slab",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             s->others.push_back(Soldier(-650, 0, -760.0f + 8.0f * float(f)));
         },
         kW},
        // The drive's step: his fall (0.7 s) is 11 frames.
        {"a soldier killed, lying flat once his fall is over", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             s->others.push_back(Killed(f, 2, f < 10 ? 64.0f : 11.0f));
         },
         kW},
        {"a soldier killed, left half up", kDeadOnGround,
         "the soldier GUARD1 dead at 0.0 0.0 0.0: his head at 0.0 64.0 0.0 lies 64.0 over what is under it",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             s->others.push_back(Killed(f, 2, 64.0f));
         },
         kW},
        {"a soldier killed, left propped up", kDeadLies,
         "the soldier GUARD1 dead at 0.0 0.0 0.0: his head 50.0 over what is under it",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             s->others.push_back(Killed(f, 2, 50.0f));
         },
         kW},
        {"a soldier killed, slid along the ground faster than a run", kDeadPace, "his place moved 30.0",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             Other soldier = Killed(f, 2, 11.0f);
             soldier.at[0] = soldier.headAt[0] = f >= 15 ? 30.0f : 0.0f;
             s->others.push_back(soldier);
         },
         kW},
        {"a soldier killed, lying, a bone of his swung round faster than a run", kDeadPace, "a part of him 45.0",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             Other soldier = Killed(f, 2, 11.0f);
             soldier.limbs = {{{0.0f, 11.0f, 0.0f}}, {{f >= 15 ? 45.0f : 0.0f, 11.0f, 89.0f}}};
             s->others.push_back(soldier);
         },
         kW},
        {"a soldier killed with his back to the yard's south wall, his head laid through it", kDeadLies,
         "his head at 0.0 11.0 -1195.0 drawn into",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             Other soldier = Killed(f, 2, 11.0f);
             soldier.at[2] = -1140.0f, soldier.headAt[2] = f < 2 ? -1140.0f : -1195.0f;
             s->others.push_back(soldier);
         },
         kW},
        {"a soldier killed at the building roof's north edge, his head laid out over it", kDeadOnGround,
         "his head at 0.0 381.0 850.0 lies 381.0 over what is under it",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             Other soldier = Killed(f, 2, 381.0f);
             soldier.at[1] = 370.0f, soldier.at[2] = 770.0f, soldier.headAt[2] = f < 2 ? 770.0f : 850.0f;
             soldier.headAt[1] = f < 2 ? 540.0f : 381.0f;
             s->others.push_back(soldier);
         },
         kW},
        {"a soldier killed a moment ago, still falling", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2;
             s->others.push_back(Killed(f, 11, 64.0f));
         },
         kW},
        {"walking sunk in the ground", kUnder, "under the floor",
         [](long f, Seen* s) { s->at[0] = 0, s->at[1] = -20, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2; },
         kW},
        {"carried 60 in a frame", kSpeed, "in a frame",
         [](long f, Seen* s)
         { s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f) + (f >= 10 ? 40.0f : 0.0f), s->state = 2; },
         kW},
    };
    for (const Fixture& fixture : fixtures)
    {
        SCOPED_TRACE(fixture.name);
        WalkRun run = SmallTraceRun(fixture.name, level);
        std::vector<Seen> frames;
        for (long f = 0; f <= 20; ++f)
        {
            Seen s;
            s.since = f;
            s.hero = true;
            s.right = {1.0f, 0.0f}; // facing north
            fixture.at(f, &s);
            frames.push_back(s);
            run.held[f] = f >= fixture.pushedFrom ? fixture.keys : 0;
        }
        Tally tally;
        EXPECT_TRUE(OnlyFault(Judge(run, frames).Faults(&tally), fixture.expected, fixture.says));
    }
}

// A segment's faults: of each invariant its first frame and text and how many frames it held
// for, in the invariants' order, named by the run and the segment.
TEST(WalkerJudge, ASegmentsFaultIsEachInvariantsFirstFrameAndHowManyFramesItHeld)
{
    const std::string run = "walker-1-shut-0", segment = "a face met head-on";
    FaultNotes note(run, segment);
    note(kShaking, 30, "he shook");
    note(kInside, 12, "in the wall");
    note(kShaking, 31, "he shook again");
    note(kShaking, 40, "and again");
    std::vector<Fault> faults = {{kSpeed, "an earlier run", "a walk", 5, 1, "too far"}};
    note.AddTo(&faults);
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0].invariant, kSpeed) << "the faults there before stay";
    EXPECT_EQ(faults[1].invariant, kInside);
    EXPECT_EQ(faults[1].frames, 1);
    EXPECT_EQ(faults[2].invariant, kShaking);
    EXPECT_EQ(faults[2].frame, 30);
    EXPECT_EQ(faults[2].frames, 3);
    EXPECT_EQ(faults[2].text, "he shook");
    EXPECT_EQ(faults[2].run, run);
    EXPECT_EQ(faults[2].segment, segment);
}

} // namespace
} // namespace walkerjudge_test
} // namespace e2etest::walker
