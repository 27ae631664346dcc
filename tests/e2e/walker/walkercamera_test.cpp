// The camera's judge (walkercamera.h) on small made-up traces: each camera invariant finds the
// fault it is for, with its message, a solid, a body the level's actors carry or his own figure,
// and a view that keeps him in sight, out of him and follows the mouse (or stands at its limit)
// finds none.
#include "smalltrace.h"
#include "walkercamera.h"

namespace e2etest::walker
{
namespace walkercamera_test
{
namespace
{

/// The first sector's door as the trace lists it, shut (its leaf along +x from the hinge), its hinge
/// put at z across the view's line.
Other DoorAt(float z)
{
    Other door;
    door.name = "DOOR01", door.placed = true, door.right = {1.0f, 0.0f};
    door.at[0] = -60.0f, door.at[2] = z;
    return door;
}

/// He runs north at 10 a frame from z start, the eye 40 behind where he ends each frame, 190 up,
/// looking north at pitch `from` degrees down; 100 counts up at frame 10 leave it at `to`.
void RunningUnder(long f, Seen* s, std::pair<int, int>* mouse, float from, float to, float start)
{
    s->at[2] = start + 10.0f * float(f);
    s->headAt[2] = s->at[2];
    const float pitch = (f >= 10 ? to : from) / 57.29578f;
    s->eye[1] = 190.0f, s->eye[2] = s->at[2] - 40.0f;
    s->look[1] = -std::sin(pitch), s->look[2] = std::cos(pitch);
    if (f == 10)
        *mouse = {0, -100};
}

TEST(WalkerCameraJudge, EachCameraInvariantFindsItsFaultInASmallTrace)
{
    const Level level = SampleLevel();
    struct Fixture
    {
        const char* name;
        int expected; ///< the invariant, or -1 for none
        const char* says;
        /// The hero stands at 0 0 -600 (before the west crate's line); the eye, its way and the
        /// mouse at frame f of 1..20.
        void (*at)(long f, Seen* s, std::pair<int, int>* mouse);
    };
    const Fixture fixtures[] = {
        {"behind him, looking up as the mouse moves up", -1, "",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             s->eye[1] = 170.0f - float(f), s->eye[2] = -850.0f;
             s->look[1] = 0.1f * float(f), s->look[2] = 1.0f;
             if (f % 4 == 0)
                 *mouse = {0, -30};
         }},
        {"the eye in the west crate for a few frames", kEyeInside, "is in crate west",
         [](long f, Seen* s, std::pair<int, int>*)
         {
             const bool in = f >= 5 && f < 9;
             s->eye[0] = in ? -260.0f : 0.0f, s->eye[1] = in ? 40.0f : 170.0f, s->eye[2] = in ? -210.0f : -850.0f;
             s->look[2] = 1.0f;
         }},
        {"the east crate between him and the eye for 11 frames", kHeadHidden, "is behind crate east",
         [](long f, Seen* s, std::pair<int, int>*)
         {
             // From beyond the crate's far corner, the line to his head crosses its top.
             const bool behind = f >= 5 && f < 16;
             s->eye[0] = behind ? 338.0f : 0.0f, s->eye[1] = behind ? 46.5f : 170.0f;
             s->eye[2] = behind ? -28.0f : -850.0f;
             s->look[2] = -1.0f;
         }},
        {"the east crate between him and the eye for 10 frames", -1, "",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             const bool behind = f >= 5 && f < 15;
             s->eye[0] = behind ? 338.0f : 0.0f, s->eye[1] = behind ? 46.5f : 170.0f;
             s->eye[2] = behind ? -28.0f : -850.0f;
             s->look[1] = f >= 18 ? -0.1f : 0.0f, s->look[2] = -1.0f;
             if (f == 18)
                 *mouse = {0, 40};
         }},
        {"the door's leaf, shut across the view, between him and the eye for 11 frames", kHeadHidden,
         "is behind the door's leaf",
         [](long f, Seen* s, std::pair<int, int>*)
         {
             s->eye[1] = 170.0f, s->eye[2] = -850.0f;
             s->look[2] = 1.0f;
             s->others.push_back(DoorAt(f >= 5 && f < 16 ? -700.0f : 700.0f));
         }},
        // Aiming a stride off the leaf, his pose leans his head through it: seen where it meets
        // the leaf's face, as no eye on his side sees beyond it; a leaf nearer the eye still hides him.
        {"his head leaned through the door's leaf before him, the view looking up", -1, "",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             s->headAt[1] = 158.0f, s->headAt[2] = -548.0f;
             s->eye[1] = 200.0f - float(f), s->eye[2] = -850.0f;
             s->look[1] = 0.1f * float(f), s->look[2] = 1.0f;
             if (f % 4 == 0)
                 *mouse = {0, -30};
             s->others.push_back(DoorAt(-560.0f));
         }},
        {"his head leaned through the leaf before him, another between him and the eye for 11 frames", kHeadHidden,
         "is behind the door's leaf",
         [](long f, Seen* s, std::pair<int, int>*)
         {
             s->headAt[1] = 158.0f, s->headAt[2] = -548.0f;
             s->eye[1] = 200.0f, s->eye[2] = -850.0f;
             s->look[2] = 1.0f;
             s->others.push_back(DoorAt(-560.0f));
             s->others.push_back(DoorAt(f >= 5 && f < 16 ? -700.0f : 700.0f));
         }},
        // Leaned past the leaf's end, his head is seen round it from before him, where the point
        // the way to it meets the leaf is not.
        {"his head leaned past the leaf's end, seen round it from before him, the view looking up", -1, "",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             s->headAt[0] = 70.0f, s->headAt[1] = 158.0f, s->headAt[2] = -548.0f;
             s->eye[1] = 170.0f - float(f), s->eye[2] = -450.0f;
             s->look[1] = 0.1f * float(f), s->look[2] = -1.0f;
             if (f % 4 == 0)
                 *mouse = {0, -30};
             s->others.push_back(DoorAt(-560.0f));
         }},
        {"the eye in the door's leaf", kEyeInside, "is in the door's leaf",
         [](long f, Seen* s, std::pair<int, int>*)
         {
             // Before him, looking back at him, but for a frame in the leaf behind him.
             s->eye[1] = 170.0f, s->eye[2] = f == 7 ? -700.0f : -450.0f;
             s->look[2] = -1.0f;
             s->others.push_back(DoorAt(-700.0f));
         }},
        {"the mouse moved up and the view looked down", kPitchAgainst, "the view looked 3.0 degrees lower",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             s->eye[1] = 170.0f, s->eye[2] = -850.0f;
             s->look[1] = f >= 10 ? -0.0523f : 0.0f, s->look[2] = 1.0f;
             if (f == 10)
                 *mouse = {0, -30};
         }},
        {"the mouse moved up, the view looked up, then it flipped down", kPitchAgainst, "by frame +13",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             s->eye[1] = 170.0f, s->eye[2] = -850.0f;
             s->look[1] = f >= 13 ? -0.6f : f >= 10 ? 0.2f : 0.0f, s->look[2] = 1.0f;
             if (f == 10)
                 *mouse = {0, -30};
         }},
        {"crouched, the eye just under his head's top", kEyeInHim, "is in his figure",
         [](long f, Seen* s, std::pair<int, int>*)
         {
             s->state = 3;
             s->eye[0] = 20.0f, s->eye[1] = f == 6 ? 140.0f : 300.0f, s->eye[2] = -600.0f;
             s->look[1] = -1.0f;
         }},
        {"crouched, the eye over his head; standing, the eye beside him", -1, "",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             s->state = f < 10 ? 3 : 1;
             s->headAt[1] = f < 10 ? 132.0f : 170.0f;
             s->eye[0] = f < 10 ? 0.0f : 40.0f, s->eye[1] = f < 10 ? 152.0f : 120.0f, s->eye[2] = -600.0f;
             s->look[1] = 0.05f * float(f), s->look[2] = 1.0f;
             if (f == 12)
                 *mouse = {0, -10};
         }},
        // A crouch is his state at once, his head comes down over some frames.
        {"just crouched, his head still drawn high, the eye beside it", kEyeInHim, "is in his figure",
         [](long f, Seen* s, std::pair<int, int>*)
         {
             s->state = 3;
             s->headAt[1] = 165.0f;
             s->eye[0] = 20.0f, s->eye[1] = f == 6 ? 175.0f : 300.0f, s->eye[2] = -600.0f;
             s->look[1] = -1.0f;
         }},
        {"the eye in a soldier beside him", kEyeInside, "is in the soldier SENTRY",
         [](long f, Seen* s, std::pair<int, int>*)
         {
             s->eye[0] = 100.0f, s->eye[1] = 150.0f, s->eye[2] = -600.0f;
             s->look[0] = -1.0f;
             Other soldier;
             soldier.name = "SENTRY", soldier.skill = "MS_PNJMOVE", soldier.placed = true,
             soldier.hp = f == 4 ? 100 : 0;
             soldier.at[0] = 110.0f, soldier.at[2] = -590.0f;
             s->others.push_back(soldier);
         }},
        // 100 counts up ask 10 degrees (at 0.1 a count): the view turns 2, 300 back from him.
        {"the mouse asked 10 degrees up and the view turned 2", kPitchShort, "turned 2.0 degrees that way",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             const float pitch = (f >= 10 ? -2.0f : 0.0f) / 57.29578f;
             s->eye[1] = 170.0f, s->eye[2] = -900.0f;
             s->look[1] = -std::sin(pitch), s->look[2] = std::cos(pitch);
             if (f == 10)
                 *mouse = {0, -100};
         }},
        // 40 back, held in close: at 20 up the eye stands 40 back along a way of 42.6 from the pivot
        // (40 over cos 20), less the lens's margin off the wall; it looks up 20 at least (90 up
        // times 34.1 of 150 is 20.5).
        {"held in close, the view at its highest turned 2 of 10 degrees asked", -1, "",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             const float pitch = (f >= 10 ? -20.0f : -18.0f) / 57.29578f;
             s->eye[1] = 190.0f, s->eye[2] = -640.0f;
             s->look[1] = -std::sin(pitch), s->look[2] = std::cos(pitch);
             if (f == 10)
                 *mouse = {0, -100};
         }},
        {"held in close, the view stopped at half its highest", kPitchShort, "turned 2.0 degrees that way",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             const float pitch = (f >= 10 ? -10.0f : -8.0f) / 57.29578f;
             s->eye[1] = 190.0f, s->eye[2] = -640.0f;
             s->look[1] = -std::sin(pitch), s->look[2] = std::cos(pitch);
             if (f == 10)
                 *mouse = {0, -100};
         }},
        // Running north at 10 a frame (1/15 s), the eye 40 behind where he ends each frame: the
        // camera was placed before his move, about a look point trailing him (the mean of the
        // last 0.15 s, 16.7 short of where he ends the frame), so the eye stands 23.3 behind that
        // point; 9.3 up at most (90 up times 15.6 of 150: 23.3 less the lens's margin, over cos 10).
        {"running, held in close, the view at the highest its trailing look point gives", -1, "",
         [](long f, Seen* s, std::pair<int, int>* mouse) { RunningUnder(f, s, mouse, -8.0f, -10.0f, -800.0f); }},
        {"running, held in close, the view stopped short of it", kPitchShort, "turned 2.0 degrees that way",
         [](long f, Seen* s, std::pair<int, int>* mouse) { RunningUnder(f, s, mouse, -2.0f, -4.0f, -800.0f); }},
        // Put 410 farther on in the frame before the move: the look point starts afresh where he
        // landed, and the eye stands 30 behind it (13 up at most).
        {"running from where he was put, the view stopped short of its highest", kPitchShort,
         "turned 2.0 degrees that way",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         { RunningUnder(f, s, mouse, -8.0f, -10.0f, f >= 9 ? -700.0f : -1100.0f); }},
        {"the view at its lowest look turned 1 of 10 degrees asked", -1, "",
         [](long f, Seen* s, std::pair<int, int>* mouse)
         {
             const float pitch = (f >= 10 ? 49.5f : 48.5f) / 57.29578f;
             s->eye[1] = 400.0f, s->eye[2] = -800.0f;
             s->look[1] = -std::sin(pitch), s->look[2] = std::cos(pitch);
             if (f == 10)
                 *mouse = {0, 100};
         }},
    };
    for (const Fixture& fixture : fixtures)
    {
        SCOPED_TRACE(fixture.name);
        WalkRun run = SmallTraceRun(fixture.name, level);
        run.pitchPerCount = run.aimedPitchPerCount = 0.1f;
        std::vector<Seen> frames;
        for (long f = 0; f <= 20; ++f)
        {
            Seen s;
            s.since = f;
            s.hero = s.seen = s.head = true;
            s.at[2] = -600.0f;
            s.headAt[1] = 170.0f, s.headAt[2] = -600.0f;
            std::pair<int, int> mouse = {0, 0};
            fixture.at(f, &s, &mouse);
            if (mouse.first != 0 || mouse.second != 0)
                run.mouse[f] = mouse;
            frames.push_back(s);
        }
        Tally tally;
        EXPECT_TRUE(OnlyFault(CameraJudge(run, frames).Faults(&tally), fixture.expected, fixture.says));
        if (fixture.expected < 0)
        {
            EXPECT_GT(tally.judged[kPitchAgainst], 0);
            EXPECT_GT(tally.judged[kPitchShort], 0);
        }
    }
}

} // namespace
} // namespace walkercamera_test
} // namespace e2etest::walker
