// The first mission played from a new game: the campaign map, the sector's label pages, then the
// stage on the set's first level. The stage loads the sector without an error line in the log,
// and its frame, once the fade-in is over, shows the level's textured ground where the camera
// looks down on it (not a cleared screen). The map and the pause menu lie over the stage, the
// trace says when each is pushed and taken off, and a sector entered again holds what it held
// before.
#include "contentset.h"
#include "e2e_fixture.h"
#include "framecheck.h"
#include "levelcontent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>

namespace e2etest
{
namespace
{

// As the campaign-map run, then a press a label page and a frame of the stage once its opening
// camera shot has handed the hero to the follow camera (it ends at +47).
std::string StageDrive(const fs::path& folder)
{
    return GameRun::ToTheStage(folder, 250) + "on 6 +60 save stage\n";
}

TEST_F(GameRun, TheFirstMissionLoadsItsSectorWithoutAnErrorAndDrawsItsLevel)
{
    const fs::path folder = Copy("stage");
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), StageDrive(folder));
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "stage.trace").string());
    ASSERT_EQ(Lines(trace, "state 6 ").size(), 1u) << trace;
    for (const char* group : {"load HERO 0", "load W1L1 1", "load W1L1S01 2"})
        EXPECT_EQ(Lines(trace, group).size(), 1u) << group << "\n" << trace;
    // The level script ran to its end: no traceback, no refused resource, no missing mark.
    for (const std::string& log : {run.out, run.err})
        for (const char* fault : {"Traceback", "Error", "not found", "not defined", "is not an object"})
            EXPECT_EQ(log.find(fault), std::string::npos) << fault << " in\n" << log;

    int width = 0, height = 0;
    const std::vector<uint32_t> actual = ReadPng(gRoot / "stage-frames" / "stage.png", &width, &height);
    ASSERT_EQ(actual.size(), size_t(640 * 480));
    // The camera looks along the yard from behind the start: the bottom of the screen is the
    // ground's top between the crates and the hero, who stands in the middle. The ground is
    // drawn through its texture, unfiltered, under its prelit colour (the tops' lighter one):
    // each pixel there is one of the texture's texels under that colour, and across the bottom
    // rows at least two different texels show. The rest is the frame's own.
    std::vector<uint32_t> palette;
    const std::vector<uint8_t> texels = LevelTexturePixels(kLevelGroundTexture);
    const std::array<uint8_t, 3> light = LevelGroundLight();
    EXPECT_EQ(light, (std::array<uint8_t, 3>{110 + 30, 120 + 30, 80 + 30}));
    for (size_t i = 0; i + 3 < texels.size(); i += 4)
    {
        uint32_t colour = 0xFF000000u;
        for (size_t c = 0; c < 3; ++c)
            colour |= uint32_t(std::lround(texels[i + c] * light[c] / 255.0)) << (16 - 8 * c);
        if (std::find(palette.begin(), palette.end(), colour) == palette.end())
            palette.push_back(colour);
    }
    ASSERT_GE(palette.size(), 2u) << "the ground's texture has one colour";
    auto distance = [](uint32_t a, uint32_t b)
    {
        int worst = 0;
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return worst;
    };
    auto nearest = [&](uint32_t pixel)
    {
        return *std::min_element(palette.begin(), palette.end(),
                                 [&](uint32_t a, uint32_t b) { return distance(pixel, a) < distance(pixel, b); });
    };
    std::vector<uint32_t> expected = actual;
    std::map<uint32_t, int> shown; // texel colours in the bottom rows: pixels showing each
    int cleared = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t pixel = actual[size_t(y * width + x)];
            cleared += pixel == 0xFF000000u;
            // (Short of his shadow, which falls to his right at his feet.)
            const bool leftOfHero = x >= width * 5 / 16 && x < width * 3 / 8;
            const bool rightOfHero = x >= width * 9 / 16 && x < width * 11 / 16;
            if (y >= height * 15 / 16 && (leftOfHero || rightOfHero))
                expected[size_t(y * width + x)] = nearest(pixel);
            // The frame keeps 5 or 6 bits a channel: a channel may lose up to 7.
            if (y >= height - 48 && distance(pixel, nearest(pixel)) <= 8)
                ++shown[nearest(pixel)];
        }
    EXPECT_GE(std::count_if(shown.begin(), shown.end(), [](const auto& texel) { return texel.second >= 50; }), 2)
        << "the ground shows one colour, not its texture's pattern";
    EXPECT_EQ(framecheck::CheckFrame("e2e_stage_first_frame", width, height, actual, expected, 10), "");
    // Above the yard's walls the sky is the clear colour; the rest is not.
    EXPECT_LT(cleared, width * height / 2) << "mostly the clear colour";
    fs::remove_all(folder);
}

/// The trace's switches from the first entry of the stage on: "state", "reentered", "overlay"
/// and "question" lines without their frames.
std::vector<std::string> PathFromTheStage(const std::string& trace)
{
    std::vector<std::string> path;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        if (path.empty() && line.rfind("state 6 ", 0) != 0)
            continue;
        for (const char* kind : {"state ", "reentered ", "overlay ", "question "})
            if (line.rfind(kind, 0) == 0)
                path.push_back(line.substr(0, line.find(" frame ")));
    }
    return path;
}

TEST_F(GameRun, OverlaysOverTheStageAreTracedAndASectorEnteredAgainHoldsWhatItHeld)
{
    // In the stage: Tab opens the map and closes it; Escape opens the pause menu, whose retry
    // (down, choose, down to yes, choose) enters the sector again; the pause menu again, and its
    // abort (down three times to it, choose, down to yes, choose) leaves for the campaign map.
    // The map's keys launch the mission once more, and the same plays over until the bound. The
    // keys wait for the sector's opening shot (46 frames), at each entry and after the retry.
    const fs::path folder = Copy("overlays");
    const fs::path trace = gRoot / "overlays.trace";
    const std::string drive = "step 2500000\nbound 540\ntrace " + trace.string() + "\n" + kKeysToTheStage +
                              "on 6 +10 counts\non 6 +48 key VK_TAB\non 6 +58 key VK_TAB\n"
                              "on 6 +68 key VK_ESCAPE\non 6 +74 key VK_DOWN\non 6 +78 key VK_RETURN\n"
                              "on 6 +82 key VK_DOWN\non 6 +86 key VK_RETURN\non 6 +98 counts\n"
                              "on 6 +136 key VK_ESCAPE\non 6 +142 key VK_DOWN\non 6 +146 key VK_DOWN\n"
                              "on 6 +150 key VK_DOWN\non 6 +154 key VK_RETURN\non 6 +158 key VK_DOWN\n"
                              "on 6 +162 key VK_RETURN\non 12 +5 counts\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string text = gamerun::ReadFile(trace.string());

    // The whole way, overlays and the retry's second entry included, to the stage's next visit.
    const std::vector<std::string> expected{
        "state 6",     "overlay 16 on 6", "overlay 16 off 6", "overlay 4 on 6", "overlay 4 off 6",
        "reentered 6", "overlay 4 on 6",  "overlay 4 off 6",  "state 12",       "state 18",
        "state 6",     "overlay 16 on 6", "overlay 16 off 6", "overlay 4 on 6"};
    std::vector<std::string> path = PathFromTheStage(text);
    if (path.size() > expected.size())
        path.resize(expected.size());
    EXPECT_EQ(path, expected) << text;
    // Each at the frame of its key.
    const std::vector<std::string> stages = Lines(text, "state 6 frame ");
    ASSERT_EQ(stages.size(), 2u) << text;
    const long stage = std::stol(stages[0].substr(14));
    for (const auto& [line, after] : {std::pair{"overlay 16 on 6 frame ", 48},
                                      {"overlay 16 off 6 frame ", 58},
                                      {"overlay 4 on 6 frame ", 68},
                                      {"reentered 6 frame ", 86}})
    {
        const std::vector<std::string> lines = Lines(text, line);
        ASSERT_FALSE(lines.empty()) << line << "\n" << text;
        EXPECT_EQ(lines[0], line + std::to_string(stage + after));
    }

    // What the sector holds, with its actors, is the same at each entry: the retry's, the one
    // after the campaign map's; the campaign map in between holds nothing of it.
    const auto countsAt = [&text](long frame)
    {
        const std::vector<std::string> lines = Lines(text, "counts frame " + std::to_string(frame) + " ");
        return lines.size() == 1 ? lines[0].substr(lines[0].find(" effects "))
                                 : "no counts at " + std::to_string(frame);
    };
    const std::vector<std::string> maps = Lines(text, "state 12 frame ");
    ASSERT_EQ(maps.size(), 2u) << text;
    const std::string first = countsAt(stage + 10);
    EXPECT_EQ(first.find(" actors 0 "), std::string::npos) << first;
    EXPECT_EQ(countsAt(stage + 98), first) << "after the retry";
    EXPECT_EQ(countsAt(std::stol(stages[1].substr(14)) + 10), first) << "after the campaign map";
    EXPECT_EQ(countsAt(std::stol(maps[1].substr(15)) + 5),
              " effects 0 bound 0 debris 0 fades 0 bodies 0 triggers 0 projectiles 0 impacts 0 casings 0 actors 0 "
              "objects 0 events 0 boxes 0 cameras 0 sounds 0")
        << "on the campaign map";
    fs::remove_all(folder);
}

/// Where an "actors" line puts the hero: "at <x> <y> <z>".
std::string HeroPlace(const std::string& trace, long frame)
{
    const std::vector<std::string> lines = Lines(trace, "actor Hero frame " + std::to_string(frame) + " ");
    if (lines.size() != 1)
        return "no hero at " + std::to_string(frame);
    const size_t at = lines[0].find(" at ");
    return lines[0].substr(at, lines[0].find(" feet ") - at);
}

/// A run's drive: a new game to the stage, then in one frame the script (the console here) asks
/// for a sector launch elsewhere with another start mark, a mission end and a game over while
/// Escape pauses; then the pause menu's keys from +66 on, and the stage held for the run's bound.
std::string PendingAtThePause(const fs::path& folder, long bound, const std::string& menuKeys)
{
    return GameRun::ToTheStage(folder, bound) +
           "on 6 +2 actors\non 6 +2 hero\n"
           "on 6 +60 command launch_sector 0 W1 L1 S02 MK_PATROL01\non 6 +60 command EndMission\n"
           "on 6 +60 command SetEndMission 0 1 1\non 6 +60 key VK_ESCAPE\n" +
           menuKeys;
}

TEST_F(GameRun, ARetryAndAContinueEnterTheSectorAsFirstEnteredWhateverWasAskedAsThePauseCame)
{
    // The pause menu's retry (down, choose, down to yes, choose) with a launch, a mission end and
    // a game over waiting; then the script launches the other sector and loses the mission in
    // one frame, and game over's Continue plays the sector again. Each entry is the first one
    // over: the hero at his start mark with the weapons the level script gives him (a checkpoint
    // entry heals him and gives each firearm half its most rounds, which the content makes the
    // start's), the sector the one retried, no closing pages, no debriefing, no game over.
    const fs::path folder = Copy("retry-pending");
    const gamerun::Result run =
        gamerun::Run(gamerun::GameBinary(), folder.string(),
                     PendingAtThePause(folder, 330,
                                       "on 6 +66 key VK_DOWN\non 6 +70 key VK_RETURN\non 6 +74 key VK_DOWN\n"
                                       "on 6 +78 key VK_RETURN\non 6 +82 actors\non 6 +82 hero\n"
                                       "on 6 +130 command launch_sector 0 W1 L1 S02 MK_PATROL01\n"
                                       "on 6 +130 command SetEndMission 0 0 1\non 5 +10 key VK_RETURN\n"));
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string text = gamerun::ReadFile((gRoot / "retry-pending.trace").string());
    const std::vector<std::string> expected{"state 6",     "overlay 4 on 6", "overlay 4 off 6",
                                            "reentered 6", "state 5",        "state 6"};
    EXPECT_EQ(PathFromTheStage(text), expected) << text;
    EXPECT_EQ(Lines(text, "load W1L1S02").size(), 0u) << text;
    EXPECT_EQ(run.err.find("W1L1S02"), std::string::npos) << run.err;

    const std::vector<std::string> stages = Lines(text, "state 6 frame ");
    ASSERT_EQ(stages.size(), 2u) << text;
    const long first = std::stol(stages[0].substr(14));
    const long again = std::stol(stages[1].substr(14));
    const std::string start = HeroPlace(text, first + 2);
    EXPECT_EQ(start.find(" at "), 0u) << start << "\n" << text;
    EXPECT_EQ(HeroPlace(text, first + 82), start) << "after the retry";
    EXPECT_EQ(HeroPlace(text, again + 2), start) << "after game over's Continue";
    const std::vector<std::string> heroes = Lines(text, "hero frame ");
    ASSERT_EQ(heroes.size(), 3u) << text;
    for (const std::string& hero : heroes)
        EXPECT_NE(hero.find(" hit_points 100 of 100 item RIFLE rounds 8 magazines 4 weapons PISTOL 7 3 RIFLE 8 4 "
                            "equipment"),
                  std::string::npos)
            << hero;
    fs::remove_all(folder);
}

TEST_F(GameRun, AnAbortLeavesNothingAskedForAsThePauseCameToTheNextMission)
{
    // The pause menu's abort (down three times to it, choose, down to yes, choose) with a
    // launch, a mission end and a game over waiting: the campaign map, and mission 1 launched
    // again opens on its opening pages and plays, at its start, until the next pause.
    const fs::path folder = Copy("abort-pending");
    const gamerun::Result run =
        gamerun::Run(gamerun::GameBinary(), folder.string(),
                     PendingAtThePause(folder, 360,
                                       "on 6 +66 key VK_DOWN\non 6 +70 key VK_DOWN\non 6 +74 key VK_DOWN\n"
                                       "on 6 +78 key VK_RETURN\non 6 +82 key VK_DOWN\non 6 +86 key VK_RETURN\n"));
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string text = gamerun::ReadFile((gRoot / "abort-pending.trace").string());
    const std::vector<std::string> expected{"state 6",  "overlay 4 on 6", "overlay 4 off 6",
                                            "state 12", "state 18",       "state 6"};
    EXPECT_EQ(PathFromTheStage(text), expected) << text;
    EXPECT_EQ(Lines(text, "load W1L1S02").size(), 0u) << text;
    EXPECT_EQ(Lines(text, "load W1L1S01labelend").size(), 0u) << "the aborted mission's closing pages\n" << text;
    const std::vector<std::string> stages = Lines(text, "state 6 frame ");
    ASSERT_EQ(stages.size(), 2u) << text;
    const long first = std::stol(stages[0].substr(14));
    const long again = std::stol(stages[1].substr(14));
    EXPECT_EQ(HeroPlace(text, again + 2), HeroPlace(text, first + 2));
    EXPECT_EQ(Lines(text, "hero frame ").size(), 2u) << text;
    fs::remove_all(folder);
}

TEST_F(GameRun, AMissionEndedInTheFrameOfALaunchAndMiddlePagesLeavesNeitherToTheNextMission)
{
    // In one frame the script launches the level's other sector, asks for the middle pages and
    // ends the mission. The mission's closing pages and debriefing follow, its save question
    // answered yes and the new card chosen; the campaign map then waits for its keys with
    // nothing left asked for, and mission 1 chosen again opens on its own pages and plays
    // without middle pages over its first frames: the launched sector is never played.
    const fs::path folder = Copy("end-pending");
    const fs::path trace = gRoot / "end-pending.trace";
    const gamerun::Result run = gamerun::Run(
        gamerun::GameBinary(), folder.string(),
        GameRun::ToTheStage(folder, 420) +
            "on 6/1 +60 command launch_sector 0 W1 L1 S02 MK_PATROL01\non 6/1 +60 command LaunchLabel 0 1\n"
            "on 6/1 +60 command EndMission\n"
            "on 13 +4 key VK_RETURN\non 13 +6 key VK_RETURN\non 13 +8 key VK_RETURN\non 11 +6 key VK_RETURN\n"
            "on 12/2 +20 world\non 6/2 +5 world\n");
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string text = gamerun::ReadFile(trace.string());
    std::vector<std::string> states;
    for (const std::string& line : Lines(text, "state "))
        states.push_back(line.substr(0, line.find(" frame ")));
    const std::vector<std::string> end{"state 6", "state 18", "state 13", "state 11", "state 12", "state 18", "state 6"};
    ASSERT_GE(states.size(), end.size()) << text;
    EXPECT_EQ(std::vector<std::string>(states.end() - long(end.size()), states.end()), end) << text;
    EXPECT_EQ(Lines(text, "load W1L1S02").size(), 0u) << text;
    EXPECT_EQ(Lines(text, "overlay 19 ").size(), 0u) << "middle pages over the next mission\n" << text;
    const std::vector<std::string> maps = Lines(text, "state 12 frame ");
    const std::vector<std::string> labels = Lines(text, "state 18 frame ");
    ASSERT_EQ(maps.size(), 2u) << text;
    ASSERT_EQ(labels.size(), 3u) << text;
    EXPECT_GE(std::stol(labels[2].substr(15)), std::stol(maps[1].substr(15)) + 29) << "the map waited for its keys";
    const std::vector<std::string> pending = Lines(text, "world pending ");
    ASSERT_EQ(pending.size(), 2u) << text;
    for (const std::string& line : pending)
        EXPECT_EQ(line, "world pending profile none manager 0");
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
