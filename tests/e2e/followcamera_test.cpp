// The game's follow camera played as a player does and held to the walker's camera judge
// (walker/walkercamera.h): the view looks where the mouse says and keeps the hero in sight.
#include "walkerplay.h"

namespace e2etest::walker
{
namespace followcamera_test
{
namespace
{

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
            b.Mouse(from + b.Frames(16 + 2 * k), int(std::lround(15.0f * kCountsPerDegree)),
                    k % 4 == 1   ? 120
                    : k % 4 == 3 ? -120
                                 : 0);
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
} // namespace followcamera_test
} // namespace e2etest::walker
