// The walker's camera judge (walkercamera.h) on small made-up traces: each camera invariant finds
// the fault it is for, with its message, a view that keeps him in sight and follows the mouse
// finds none, and the spots the view turns at stand clear of the first sector's solids.
#include "walker.h"

namespace e2etest::walker
{
namespace
{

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
             s->look[1] = 0.01f * float(f), s->look[2] = 1.0f;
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
             s->look[2] = -1.0f;
             if (f == 18)
                 *mouse = {0, 40};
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
        }
    }
}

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

/// The view's pitch at a frame of a run.
float PitchAt(const std::vector<Seen>& frames, long since)
{
    for (const Seen& s : frames)
        if (s.since == since && s.seen)
            return PitchOf(s.look);
    return 1e9f;
}

// The game binary played as a player does, at the drives' step and at 1/60 s: where he starts,
// the mouse moved up 40 counts a frame for ten frames, then down and up by 400 at once;
// at the shut door, facing it, the view turned half a turn at once and then a whole turn in steps,
// pitched up and down on the way; the door opened, inside the building against its front wall,
// he walks out under the lintel and back in. The camera judge holds every frame: the eye out of
// the solids, his head in sight, each pitch move its own way.
TEST_F(GameRun, TheFollowCameraLooksWhereTheMouseSaysAndKeepsTheHeroInSightAtTheStartAndTheDoor)
{
    const Level level = SampleLevel();
    constexpr float kCountsPerDegree = 1.7f; // 306 counts turn the view half a turn
    std::vector<WalkRun> runs(2);
    std::vector<gamerun::Job> jobs;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        WalkRun& run = runs[i];
        const long scale = i == 0 ? 1 : 4;
        run.name = std::string("camera-look-") + (scale == 1 ? "drive" : "real");
        run.level = &level;
        if (scale == 4)
            run.step = 166667, run.frameSeconds = 1.0f / 60.0f;
        Builder b(&run, 50 * scale, scale);
        // Where he starts.
        Segment start;
        start.kind = "camera";
        start.what = "looking up and down where he starts";
        start.place = true;
        start.at[0] = kLevelHeroStart[0], start.at[2] = kLevelHeroStart[2];
        long from = b.Cursor();
        b.Begin(start);
        for (int k = 0; k < 10; ++k)
            b.Mouse(from + b.Frames(4 + k), 0, -40);
        b.Mouse(from + b.Frames(24), 0, 400);
        b.Mouse(from + b.Frames(30), 0, -400);
        b.Wait(b.Frames(44));
        b.End();
        // The shut door, facing it.
        Segment door;
        door.kind = "camera";
        door.what = "before the shut door, the view turned round";
        door.place = true;
        door.at[0] = -40.0f, door.at[2] = kLevelDoorHinge[2] - 45.0f;
        from = b.Cursor();
        b.Begin(door);
        b.Mouse(from + b.Frames(4), int(std::lround(180.0f * kCountsPerDegree)), 0);
        for (int k = 0; k < 24; ++k)
            b.Mouse(from + b.Frames(16 + 2 * k), int(std::lround(15.0f * kCountsPerDegree)), k % 4 == 1 ? 120 : k % 4 == 3 ? -120 : 0);
        b.Wait(b.Frames(72));
        b.End();
        // Open, then out under the lintel and back in.
        b.Action(b.Cursor(), "open");
        b.Wait(b.Frames(20));
        b.End();
        Segment out;
        out.kind = "camera";
        out.what = "walked out under the lintel and back in";
        out.place = true;
        out.at[0] = 0.0f, out.at[2] = 300.0f;
        from = b.Cursor();
        b.Begin(out);
        b.Mouse(from + b.Frames(2), int(std::lround(180.0f * kCountsPerDegree)), 0);
        b.Hold(from + b.Frames(12), kS, b.Frames(20));
        b.Hold(from + b.Frames(40), kW, b.Frames(20));
        b.Wait(b.Frames(70));
        b.End();
        const fs::path folder = Copy(run.name);
        ASSERT_TRUE(AddToLevelScript(folder, RunScript(run)));
        jobs.push_back({folder.string(), RunDrive(run, folder), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const WalkRun& run = runs[i];
        SCOPED_TRACE(run.name);
        ASSERT_EQ(results[i].signal, 0) << results[i].err;
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[i].err), "");
        const std::vector<Seen> frames = ReadFrames(gamerun::ReadFile((gRoot / (run.name + ".frame-trace")).string()));
        ASSERT_FALSE(frames.empty());
        Tally tally;
        std::string report;
        for (const Fault& f : CameraJudge(run, frames).Faults(&tally))
            report += "[" + std::string(kInvariantNames[f.invariant]) + "] " + f.segment + ": frame +" +
                      std::to_string(f.frame) + ": " + f.text + "\n";
        EXPECT_EQ(report, "");
        EXPECT_GT(tally.judged[kHeadHidden], 100);
        EXPECT_GT(tally.judged[kPitchAgainst], 20);
        // The look up at the start looked up: its last move left the view above where it began.
        const long from = run.segments[0].from;
        const long scale = run.step == 166667 ? 4 : 1;
        EXPECT_LT(PitchAt(frames, from + 14 * scale), PitchAt(frames, from + 3 * scale) - 20.0f);
        EXPECT_LT(PitchAt(frames, from + 43 * scale), PitchAt(frames, from + 3 * scale) - 20.0f);
        fs::remove_all(fs::path(jobs[i].folder));
    }
}

} // namespace
} // namespace e2etest::walker
