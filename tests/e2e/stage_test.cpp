// The first mission played from a new game: the campaign map, the sector's label pages, then the
// stage on the set's first level. The stage loads the sector without an error line in the log,
// and its frame, once the fade-in is over, shows the level's textured ground where the camera
// looks down on it (not a cleared screen).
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
    const std::string name = folder.filename().string();
    return "step 2500000\n"
           "bound 250\n"
           "trace " +
           (folder.parent_path() / (name + ".trace")).string() +
           "\n"
           "frames " +
           (folder.parent_path() / (name + "-frames")).string() +
           "\n"
           "at 2 key VK_RETURN\n"
           "on 7 +100 key VK_RETURN\n"
           "on 1 +20 key VK_RETURN\n"
           "on 1 +30 key VK_RETURN\n"
           "on 12 +25 key VK_RETURN\n"
           "on 12 +29 key VK_RETURN\n"
           "on 18 +6 key VK_RETURN\n"
           "on 18 +12 key VK_RETURN\n"
           "on 18 +18 key VK_RETURN\n"
           "on 6 +60 save stage\n";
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
        return *std::min_element(palette.begin(), palette.end(), [&](uint32_t a, uint32_t b)
                                 { return distance(pixel, a) < distance(pixel, b); });
    };
    std::vector<uint32_t> expected = actual;
    std::map<uint32_t, int> shown; // texel colours in the bottom rows: pixels showing each
    int cleared = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t pixel = actual[size_t(y * width + x)];
            cleared += pixel == 0xFF000000u;
            const bool leftOfHero = x >= width * 5 / 16 && x < width * 7 / 16;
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

} // namespace
} // namespace e2etest
