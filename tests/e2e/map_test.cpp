// The game binary in the first mission: Tab opens the map over the stage, which shows the level's
// picture round the hero, and + held zooms it in, - out (the keypad's keys and the main row's).
// Each frame is read back against the set's own map picture seen through the window the map works
// out from the hero's place and its zoom, and the hero's red mark stands where his place falls on
// the map.
#include "contentpaint.h"
#include "e2e_fixture.h"
#include "framecheck.h"
#include "levelcontent.h"
#include "uisupport.h"

#include <cmath>
#include <sstream>

namespace e2etest
{
namespace
{

// The map's rectangle: its lower-left corner and size in the 2D toolkit's coordinates (y upward).
constexpr float kMapLeft = 0.03125f * 0.5f + 0.111386f;
constexpr float kMapBottom = 0.382775f;
constexpr float kMapWidth = 0.75f;
constexpr float kMapHeight = 0.5f;
constexpr float kMapUnitsToTexture = 0.00002f;
// The 16-bit screen, and seams between plots whose colours are too close for the reference to
// leave them to the frame (the device blends them over a pixel).
constexpr int kMapTolerance = 20;
constexpr int kZoomHeldFrames = 200;

/// What the map shows at a zoom after its first draw centred it on the hero at (x, z).
struct MapWindow
{
    float u0, v0, c; ///< the window's lower-left texture coordinates and its extent
    float ScreenX(float x) const { return kMapLeft + ((0.5f + x * kMapUnitsToTexture) - u0) / c * kMapWidth; }
    /// From the top of the screen.
    float ScreenY(float z) const
    {
        return 1.0f - (kMapBottom + (v0 - (0.5f + z * kMapUnitsToTexture)) / c * kMapHeight);
    }
};

MapWindow MapWindowAt(float heroX, float heroZ, float zoom)
{
    // The first draw: the hero's map place with the whole picture in the window, then zoom 3.
    const float mu = (0.5f + heroX * kMapUnitsToTexture) * kMapWidth,
                mv = (1.0f - (0.5f + heroZ * kMapUnitsToTexture)) * kMapHeight;
    const float panX = -0.015625f - (mu * 1.3333334f - 0.5f - 0.125f), panY = mv * 2.0f - 0.5f - 0.1f;
    const float c = 1.0f / zoom, h = (zoom - 1.0f) * 0.5f;
    return {c * (0.0f - panX) + h * c * (1.0f - panX), c * (1.0f - panY) + h * c * (1.0f - panY), c};
}

/// The frame with the map's window painted from the set's picture; the hero's and the
/// objective's marks (a box round both) are the frame's own.
std::vector<uint32_t> MapReference(const std::vector<uint32_t>& actual, int width, int height, const MapWindow& w,
                                   float heroX, float heroZ)
{
    uitest::Reference expected(width, height, 0xFF000000u);
    expected.pixels = actual;
    // The map frame's border lies over the map's edges: only what is inside it is compared.
    const float top = 1.0f - kMapBottom - kMapHeight, border = 0.03125f;
    const float clip[4] = {kMapLeft + border, top + border, kMapWidth - 2 * border, kMapHeight - 2 * border};
    const float pictureW = kMapWidth / w.c, pictureH = kMapHeight / w.c;
    const float pictureX = kMapLeft - w.u0 / w.c * kMapWidth;
    const float pictureY = top - (w.v0 - w.c) / w.c * kMapHeight;
    PaintContentPicture(expected, actual, "FE_MAP_W1_TEX", pictureX, pictureY, pictureW, pictureH, 255, 255, clip);
    const float hx = w.ScreenX(heroX), hy = w.ScreenY(heroZ);
    const float ox = w.ScreenX(kLevelObjective[0]), oy = w.ScreenY(kLevelObjective[2]);
    const float left = std::min(hx, ox) - 0.06f, high = std::min(hy, oy) - 0.06f;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
        {
            const float cx = (float(px) + 0.5f) / float(width), cy = (float(py) + 0.5f) / float(height);
            if (cx >= left && cx < std::max(hx, ox) + 0.09f && cy >= high && cy < std::max(hy, oy) + 0.09f)
                expected.pixels[size_t(py) * size_t(width) + size_t(px)] =
                    actual[size_t(py) * size_t(width) + size_t(px)];
        }
    return expected.pixels;
}

/// The middle of the red pixels (the hero's mark) near the point, in pixels; false with too few.
bool RedMiddle(const std::vector<uint32_t>& actual, int width, int height, float x, float y, float* mx, float* my)
{
    double sx = 0.0, sy = 0.0;
    int count = 0;
    for (int py = int((y - 0.05f) * float(height)); py < int((y + 0.05f) * float(height)); ++py)
        for (int px = int((x - 0.05f) * float(width)); px < int((x + 0.05f) * float(width)); ++px)
        {
            const uint32_t p = actual[size_t(py) * size_t(width) + size_t(px)];
            if (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 70 && (p & 0xFF) < 70)
            {
                sx += px + 0.5;
                sy += py + 0.5;
                ++count;
            }
        }
    if (count < 20)
        return false;
    *mx = float(sx / count);
    *my = float(sy / count);
    return true;
}

TEST_F(GameRun, TheMapShowsTheLevelsPictureAndTheHeroAndPlusHeldZoomsInOnTheKeypadAndTheMainRow)
{
    // The keypad's + first, then the main row's + (a laptop's only one) as long, then its -
    // half as long again.
    const fs::path folder = Copy("map");
    const std::string held = std::to_string(kZoomHeldFrames);
    const std::string drive = ToTheStage(folder, 1000) +
                              "on 6 +50 key VK_TAB\non 6 +52 actors\non 6 +56 save map-open\n"
                              "on 6 +58 hold VK_ADD " +
                              held + "\non 6 +262 save map-zoomed\non 6 +264 hold VK_OEM_PLUS " + held +
                              "\non 6 +468 save map-row-in\non 6 +470 hold VK_OEM_MINUS " +
                              std::to_string(kZoomHeldFrames * 3 / 2) + "\non 6 +774 save map-row-out\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "map.trace").string());
    ASSERT_EQ(Lines(trace, "overlay 16 on 6 ").size(), 1u) << trace;
    const std::vector<std::string> heroLines = Lines(trace, "actor Hero frame ");
    ASSERT_EQ(heroLines.size(), 1u) << trace;
    std::istringstream hero(heroLines[0].substr(heroLines[0].find(" at ") + 4));
    float heroX = 0.0f, heroY = 0.0f, heroZ = 0.0f;
    ASSERT_TRUE(hero >> heroX >> heroY >> heroZ) << heroLines[0];

    const struct
    {
        const char* frame;
        float zoom;
    } shots[] = {{"map-open", 3.0f},
                 {"map-zoomed", 3.0f * std::pow(1.001f, float(kZoomHeldFrames))},
                 {"map-row-in", 3.0f * std::pow(1.001f, float(2 * kZoomHeldFrames))},
                 {"map-row-out", 3.0f * std::pow(1.001f, float(kZoomHeldFrames / 2))}};
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.frame);
        int width = 0, height = 0;
        const std::vector<uint32_t> actual =
            ReadPng(gRoot / "map-frames" / (std::string(shot.frame) + ".png"), &width, &height);
        ASSERT_EQ(actual.size(), size_t(640 * 480));
        const MapWindow window = MapWindowAt(heroX, heroZ, shot.zoom);
        EXPECT_EQ(framecheck::CheckFrame(std::string("e2e_") + shot.frame, width, height, actual,
                                         MapReference(actual, width, height, window, heroX, heroZ), kMapTolerance),
                  "");
        // The hero's mark, turned by his heading, is centred on his place.
        float mx = 0.0f, my = 0.0f;
        const float hx = window.ScreenX(heroX), hy = window.ScreenY(heroZ);
        ASSERT_TRUE(RedMiddle(actual, width, height, hx, hy, &mx, &my));
        EXPECT_NEAR(mx, hx * float(width), 5.0f);
        EXPECT_NEAR(my, hy * float(height), 5.0f);
    }
    // The zoom shows: the opened map's window no longer matches the zoomed frame.
    int width = 0, height = 0;
    const std::vector<uint32_t> zoomed = ReadPng(gRoot / "map-frames" / "map-zoomed.png", &width, &height);
    const framecheck::Difference unzoomed = framecheck::Compare(
        width, height, zoomed, MapReference(zoomed, width, height, MapWindowAt(heroX, heroZ, 3.0f), heroX, heroZ),
        kMapTolerance);
    EXPECT_GT(unzoomed.mismatches, 2000);
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
