// The walker's game runs: each plan of cases played by the game binary on its copy of the content
// set (with the test sectors, or its level made at random, over it), through the drive's keys and
// the level script's hand, then judged frame by frame and reported. The environment chooses what
// plays: WALKER_SEEDS, WALKER_REAL_STEP, WALKER_ONLY, WALKER_KEEP, WALKER_REPORT (walker_test.cpp
// says each).
#pragma once

#include "e2e_fixture.h"
#include "walkercamera.h"
#include "walkercameracases.h"
#include "walkerguards.h"
#include "walkerjudge.h"
#include "walkerplace.h"
#include "walkerreport.h"
#include "walkerrun.h"
#include "walkershots.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// The drive file of a run: to the stage at the run's step, God mode, its lines, its bound.
inline std::string RunDrive(const WalkRun& run, const fs::path& folder)
{
    const std::string name = folder.filename().string();
    const bool real = run.step < 2500000;
    std::string drive = "step " + std::to_string(run.step) + "\nbound " + std::to_string(run.end + (real ? 600 : 200)) +
                        "\ntrace " + (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
                        (folder.parent_path() / (name + ".frame-trace")).string() + "\nframes " +
                        (folder.parent_path() / (name + "-frames")).string() + "\n" +
                        (real ? kKeysToTheStageAtFrameStep : kKeysToTheStage) + "on 6 +2 command God\n";
    for (const std::string& line : run.lines)
        drive += line + "\n";
    return drive;
}

/// Stage frames a run holds at most (about a minute under the sanitizers).
constexpr long kRunFrames = 1500;
/// Frames of the random walk that ends each run.
constexpr long kWalkFrames = 100;
/// The first frame a case may start: the opening shot is over.
constexpr long kFirstFrame = 50;

/// WALKER_REAL_STEP=1 plays every run at the real frame step (1/60 s) instead of the drives'.
inline bool RealStep()
{
    const char* text = std::getenv("WALKER_REAL_STEP");
    return text && std::string(text) == "1";
}
inline long Scale()
{
    return RealStep() ? 4 : 1;
}

/// The seeds WALKER_SEEDS names ("1-40", "3,7"), seed 1 without it.
inline std::vector<uint32_t> Seeds()
{
    std::vector<uint32_t> seeds;
    const char* text = std::getenv("WALKER_SEEDS");
    std::string list = text && *text ? text : "1";
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream in(list);
    for (std::string item; in >> item;)
    {
        const size_t dash = item.find('-');
        const uint32_t from = uint32_t(std::stoul(item.substr(0, dash)));
        const uint32_t to = dash == std::string::npos ? from : uint32_t(std::stoul(item.substr(dash + 1)));
        for (uint32_t s = from; s <= to; ++s)
            seeds.push_back(s);
    }
    return seeds;
}

/// A whole number from the environment, or the default.
inline long FromEnvironment(const char* name, long byDefault)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : byDefault;
}

/// One planned game run: its plan, its folder's name and the content it plays.
struct Planned
{
    WalkRun run;
    bool sectors = false;
    bool random = false; ///< a level made at random: its seed's content over the set
};

/// A run on a level the content tool made, at the real frame step (1/60 s) or the drives' (1/15 s).
inline Planned MadeLevelRun(const std::string& name, const Level& level, bool real)
{
    Planned p;
    p.run.name = name;
    p.run.level = &level;
    p.random = true;
    if (real)
        p.run.step = 166667, p.run.frameSeconds = 1.0f / 60.0f;
    return p;
}

/// Splits cases over runs of at most kRunFrames frames each, by turns, and at most two cases that
/// turn the camera (a climb, a ladder's top) a run, last.
inline std::vector<std::vector<Case>> Split(const std::vector<Case>& cases, long runFrames = kRunFrames)
{
    long frames = 0, turning = 0;
    for (const Case& c : cases)
    {
        frames += c.frames + 2;
        turning += Turns(c) ? 1 : 0;
    }
    const size_t runs = size_t(std::max({1L, (frames + runFrames - 1) / runFrames, (turning + 1) / 2}));
    std::vector<std::vector<Case>> split(runs);
    size_t plainAt = 0, turningAt = 0;
    for (const Case& c : cases)
        split[(Turns(c) ? turningAt++ : plainAt++) % runs].push_back(c);
    return split;
}

/// A run of the cases on a level; with later (the door's cases), the action done once the first
/// cases are over and the later cases after them, before the cases that turn the camera; then
/// a random walk.
inline Planned Plan(const std::string& name, const Level& level, std::vector<Case> cases, uint32_t seed,
                    float countsPerDegree, const char* action = nullptr, long actionAt = 0,
                    std::vector<Case> later = {}, const Level* standing = nullptr)
{
    Planned p;
    p.run.name = name;
    p.run.level = &level;
    p.sectors = level.sectors;
    p.random = level.random;
    if (RealStep())
        p.run.step = 166667, p.run.frameSeconds = 1.0f / 60.0f;
    Builder b(&p.run, kFirstFrame * Scale(), Scale());
    if (action && later.empty())
        b.Action(b.Frames(actionAt), action);
    int block = 0;
    std::vector<Case> turning;
    for (auto it = cases.begin(); it != cases.end();)
        if (!later.empty() && Turns(*it))
        {
            turning.push_back(*it);
            it = cases.erase(it);
        }
        else
            ++it;
    PlaceCases(b, level, cases, countsPerDegree, &block);
    if (!later.empty())
    {
        b.Action(b.Cursor(), action);
        for (Case& c : later)
            c.notBefore = b.Cursor() + b.Frames(actionAt);
        PlaceCases(b, level, later, countsPerDegree, &block);
        PlaceCases(b, level, turning, countsPerDegree, &block);
    }
    // The camera's standing cases last (they leave the view turned), on the level as it then is.
    PlaceStandingTurns(b, standing ? *standing : level, seed, countsPerDegree, name);
    std::mt19937 random(seed * 7919u + uint32_t(std::hash<std::string>()(name) & 0xFFFF));
    b.Reset();
    b.End();
    RandomWalk(b, level, random, kWalkFrames, countsPerDegree, "a random walk (seed " + std::to_string(seed) + ")");
    return p;
}

/// The walker's game runs: the mouse's turn measured, then the plans played, judged and reported.
class Walker : public GameRun
{
protected:
    /// The mouse's counts to a degree of the camera's turn at the drives' step, measured: a run
    /// to the stage turns it by a known count once the opening shot is over. The view's pitch for
    /// a count down, standing and aiming, is measured in the same run for the runs Play judges.
    float CountsPerDegree()
    {
        const fs::path folder = Copy("walker-mouse");
        constexpr int kCounts = 60, kPitchCounts = 40;
        const long k = Scale();
        WalkRun turn;
        turn.step = RealStep() ? 166667 : 2500000;
        turn.end = 125 * k;
        const auto on = [&](long f, const std::string& what) { return "on 6 +" + std::to_string(f * k) + " " + what; };
        turn.lines = {on(50, "mouse " + std::to_string(kCounts) + " 0"),
                      on(88, "mouse 0 " + std::to_string(kPitchCounts)), on(95, "hold VK_RBUTTON " + std::to_string(30 * k)),
                      on(115, "mouse 0 " + std::to_string(kPitchCounts))};
        const std::string drive = RunDrive(turn, folder);
        const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Seen> frames = ReadFrames(gamerun::ReadFile((gRoot / "walker-mouse.frame-trace").string()));
        float before = 0.0f, after = 0.0f;
        for (const Seen& s : frames)
        {
            if (s.since == 49 * k)
                before = s.camera;
            if (s.since == 85 * k)
                after = s.camera;
        }
        const auto pitched = [&](long f)
        {
            float from = 0.0f, to = 0.0f;
            for (const Seen& s : frames)
            {
                if (s.since == f * k - 1)
                    from = PitchOf(s.look);
                if (s.since == f * k + 2)
                    to = PitchOf(s.look);
            }
            return (to - from) / float(kPitchCounts);
        };
        mPitchPerCount = pitched(88);
        mAimedPitchPerCount = pitched(115);
        EXPECT_GT(mPitchPerCount, 0.01f) << "the mouse did not pitch the view";
        EXPECT_GT(mAimedPitchPerCount, 0.005f) << "the mouse did not pitch the aimed view";
        const float turned = std::fabs(Wrap(after - before));
        EXPECT_GT(turned, 2.0f) << "the mouse did not turn the camera";
        return turned > 2.0f ? float(kCounts) / turned : 6.8f;
    }

    /// Plays the plans' runs, each on its copy of the set (with the test sectors or its level made
    /// at random over it), judges them, prints what was judged and reports every fault; ladders:
    /// whether each run's ladders must have been taken from their foot and their top.
    /// also: a judge of the run's own besides the walker's, whose faults are reported with the rest.
    /// The view's pitch for a count down, standing and aiming, as CountsPerDegree measured it.
    float mPitchPerCount = 0.0f, mAimedPitchPerCount = 0.0f;

    using Also = std::function<std::vector<Fault>(const WalkRun& run, const std::vector<Seen>& frames)>;
    void Play(std::vector<Planned>& plans, const std::vector<std::string>& skipped, bool ladders, const Also& also = {})
    {
        // WALKER_ONLY keeps the runs whose name holds it (a run looked at alone).
        if (const char* only = std::getenv("WALKER_ONLY"); only && *only)
            plans.erase(std::remove_if(plans.begin(), plans.end(),
                                       [&](const Planned& p) { return p.run.name.find(only) == std::string::npos; }),
                        plans.end());
        // Each plan's copy of the set (the test sectors over it), its script and its drive.
        std::vector<gamerun::Job> jobs;
        std::vector<std::string> scripts;
        for (Planned& p : plans)
        {
            const fs::path folder = Copy(p.run.name);
            if (p.sectors)
            {
                ASSERT_EQ(ContentWriteTestSectors(folder.string()), "");
            }
            if (p.random)
            {
                ASSERT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(*p.run.level->made)), "");
            }
            const std::string script = RunScript(p.run);
            ASSERT_TRUE(AddToLevelScript(folder, script)) << p.run.name;
            scripts.push_back(script);
            jobs.push_back({folder.string(), RunDrive(p.run, folder), ""});
        }
        const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);

        Tally tally;
        std::vector<Fault> faults;
        for (size_t i = 0; i < plans.size(); ++i)
        {
            plans[i].run.pitchPerCount = mPitchPerCount;
            plans[i].run.aimedPitchPerCount = mAimedPitchPerCount;
            const WalkRun& run = plans[i].run;
            SCOPED_TRACE(run.name);
            ASSERT_EQ(results[i].signal, 0) << results[i].err;
            EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
            EXPECT_EQ(gamerun::SanitizerReport(results[i].err), "");
            const std::vector<Seen> frames =
                ReadFrames(gamerun::ReadFile((gRoot / (run.name + ".frame-trace")).string()));
            ASSERT_FALSE(frames.empty()) << "no frame of the stage traced";
            EXPECT_GE(frames.back().since, run.end) << "the run ended before its cases";
            if (const char* keep = std::getenv("WALKER_KEEP"); keep && *keep)
            {
                fs::create_directories(keep);
                for (const char* kind : {".frame-trace", ".drive", ".trace"})
                    fs::copy_file(gRoot / (run.name + kind), fs::path(keep) / (run.name + kind),
                                  fs::copy_options::overwrite_existing);
                gamerun::WriteFile((fs::path(keep) / (run.name + ".py")).string(), scripts[i]);
                gamerun::WriteFile((fs::path(keep) / (run.name + ".cases")).string(), CasesText(run));
                gamerun::WriteFile((fs::path(keep) / (run.name + ".level")).string(), LevelText(*run.level));
            }
            Judge judge(run, frames);
            for (const Fault& f : judge.Faults(&tally))
                faults.push_back(f);
            for (const Fault& f : CameraJudge(run, frames).Faults(&tally))
                faults.push_back(f);
            for (const Fault& f : ShotJudge(run, frames).Faults(&tally))
                faults.push_back(f);
            for (const Fault& f : PatrolJudge(run, frames, results[i].out).Faults(&tally))
                faults.push_back(f);
            if (also)
                for (const Fault& f : also(run, frames))
                    faults.push_back(f);
        }

        // What was judged, then every fault by invariant.
        const std::string summary = Summary(plans.size(), tally, faults, skipped);
        std::printf("%s", summary.c_str());
        const std::string report = FaultLines(faults);
        if (const char* path = std::getenv("WALKER_REPORT"); path && *path)
        {
            std::ofstream out(path, std::ios::app);
            out << summary << report;
            for (const std::string& o : tally.offHeading)
                out << "  pushed otherwise: " << o << "\n";
        }
        // The walker's own coverage: every invariant had cases, the ladder was taken from its foot and
        // its top (when every run played), and the camera looked where each case's keys needed it to.
        const char* only = std::getenv("WALKER_ONLY");
        if (!only || !*only)
        {
            // The pitch is judged where a run moved the mouse up or down.
            const bool pitched =
                std::any_of(plans.begin(), plans.end(),
                            [](const Planned& p)
                            {
                                return std::any_of(p.run.mouse.begin(), p.run.mouse.end(),
                                                   [](const auto& move) { return move.second.second != 0; });
                            });
            // Bodies come near him only in the cases that bring them (a door's, a crate's, the
            // tank's or its wreck's).
            const bool bodies = std::any_of(plans.begin(), plans.end(),
                                            [](const Planned& p)
                                            {
                                                return std::any_of(p.run.segments.begin(), p.run.segments.end(),
                                                                   [](const Segment& s) {
                                                                       return s.kind == "door" || s.kind == "crate" ||
                                                                              s.kind == "tank" || s.kind == "wreck";
                                                                   });
                                            });
            // Ladders are met only on levels that have them.
            const bool climbable =
                std::any_of(plans.begin(), plans.end(), [](const Planned& p) { return !p.run.level->ladders.empty(); });
            // Rounds are fired, and a soldier lies dead, only in the shot cases.
            const bool fired = std::any_of(plans.begin(), plans.end(),
                                           [](const Planned& p)
                                           {
                                               return std::any_of(p.run.segments.begin(), p.run.segments.end(),
                                                                  [](const Segment& s) { return s.kind == "shot"; });
                                           });
            // Guards are sent on patrols only on the guards' course.
            const bool patrolled =
                std::any_of(plans.begin(), plans.end(), [](const Planned& p) { return p.run.level->course != nullptr; });
            for (int i = 0; i < kInvariants; ++i)
                EXPECT_TRUE(tally.judged[i] > 0 || (i == kPatrolReport && !patrolled) || (i == kPitchAgainst && !pitched) ||
                            (i == kPitchShort && (!pitched || !(mPitchPerCount > 0.0f))) || (i == kPutOff && !bodies) ||
                            ((i == kShotEnds || i == kDeadLies || i == kDeadPace || i == kDeadOnGround) && !fired) || (i == kGrab && !climbable))
                    << "nothing judged by: " << kInvariantNames[i];
            // The shot cases did what they are for: rounds met the wreck, and passed where the
            // fallen soldier stood.
            EXPECT_TRUE(!fired || tally.shotsAtAWreck > 0) << "no round ended at the wreck";
            EXPECT_TRUE(!fired || tally.shotsPastTheFallen > 0) << "no round passed where the fallen soldier stood";
            EXPECT_TRUE(!ladders || tally.grabsFromTheFoot > 0) << "no ladder was climbed from its foot";
            EXPECT_TRUE(!ladders || tally.grabsFromTheTop > 0) << "no ladder was climbed from its top";
        }
        std::string off;
        for (size_t i = 0; i < tally.offHeading.size() && i < 10; ++i)
            off += tally.offHeading[i] + "\n";
        EXPECT_LE(tally.offHeading.size() * 100, size_t(tally.pushed) * 10)
            << tally.offHeading.size() << " of " << tally.pushed << " cases pushed another way than meant:\n"
            << off;
        EXPECT_TRUE(faults.empty()) << faults.size() << " cases failed:\n" << report;
    }
};

} // namespace e2etest::walker
