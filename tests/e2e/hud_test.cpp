// The in-game display as the player sees it in the first mission, read back from the saved
// frames: the health panel's gauge shows the hit points left and its face how hurt the hero is;
// the cross-hair's four corners frame the screen's centre at the gap the sight gives them, with
// the hero beside it rather than under it; and the message of the guard's fall lies inside its
// dark bar in every language.
#include "contentpaint.h"
#include "e2e_fixture.h"
#include "framecheck.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace e2etest
{
namespace
{

constexpr int kWidth = 640;
constexpr int kHeight = 480;

/// The frames a drive saved, by name, each with the frame number the trace gives it.
std::map<std::string, long> Saved(const std::string& trace)
{
    std::map<std::string, long> saved;
    for (const std::string& line : Lines(trace, "saved "))
    {
        char name[32] = {};
        long frame = 0;
        if (std::sscanf(line.c_str(), "saved %31s frame %ld", name, &frame) == 2)
            saved[name] = frame;
    }
    return saved;
}

/// The trace's line that starts with prefix and the frame number, or "".
std::string AtFrame(const std::string& trace, const std::string& prefix, long frame)
{
    const std::vector<std::string> lines = Lines(trace, prefix + " frame " + std::to_string(frame) + " ");
    return lines.size() == 1 ? lines[0] : std::string();
}

uint32_t Channel(uint32_t pixel, int c)
{
    return pixel >> (16 - 8 * c) & 0xFF;
}

// ---- Health ------------------------------------------------------------------------------------

// The display's health panel (the face picture) and its gauge, screen fractions.
constexpr float kPanel[4] = {0.062f, 0.034f, 0.25f, 0.125f};
constexpr float kGauge[4] = {0.122201f, 0.086101f, 0.162598f, 0.0625f};

/// The gauge's fill over its left fraction, read from the set's picture (the gauge wipes
/// rightward: its left part in place); what the frame shows elsewhere is kept.
uitest::Reference GaugeReference(const std::vector<uint32_t>& actual, float fraction)
{
    uitest::Reference reference(kWidth, kHeight, 0);
    reference.pixels = actual;
    const float clip[4] = {kGauge[0], kGauge[1], kGauge[2] * fraction, kGauge[3]};
    PaintContentPicture(reference, actual, "FE_GREEN_TEX", kGauge[0], kGauge[1], kGauge[2], kGauge[3], 255, 255, clip);
    return reference;
}

/// Pixels of the gauge's rectangle right of the fill (a few pixels in from every edge) that show
/// the fill's colour.
int GaugeColouredPastTheFill(const std::vector<uint32_t>& actual, float fraction)
{
    const uint32_t fill = ContentFill("FE_GREEN_TEX");
    int coloured = 0;
    const int left = int((kGauge[0] + kGauge[2] * fraction) * kWidth) + 3;
    const int right = int((kGauge[0] + kGauge[2]) * kWidth) - 3;
    const int top = int(kGauge[1] * kHeight) + 3, bottom = int((kGauge[1] + kGauge[3]) * kHeight) - 3;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
        {
            const uint32_t pixel = actual[size_t(y) * kWidth + size_t(x)];
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near &= std::abs(int(Channel(pixel, c)) - int(Channel(fill, c))) <= 40;
            coloured += near ? 1 : 0;
        }
    return coloured;
}

TEST_F(GameRun, TheHealthPanelShowsTheHitPointsLeftInItsGaugeAndTheHurtInItsFace)
{
    // The set's keys to the stage; the hero's life held at 50 by the console, so the guard's
    // first round leaves him half of it; a frame before the guard fires and one after.
    const fs::path folder = Copy("hud-health");
    const std::string drive = GameRun::ToTheStage(folder, 320) + "on 6 +2 command God 50\n"
                                                                 "on 6 +30 save full\n"
                                                                 "on 6 +30 hero\n"
                                                                 "on 6 +48 hold VK_W 16\n"
                                                                 "on 6 +100 save hurt\n"
                                                                 "on 6 +100 hero\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "hud-health.trace").string());
    const std::map<std::string, long> saved = Saved(trace);
    ASSERT_EQ(saved.size(), 2u) << trace;

    const struct
    {
        const char* frame;
        int hitPoints;
        const char* face;
    } moments[] = {{"full", 100, "FE_FRONT_01_TEX"}, {"hurt", 50, "FE_FRONT_HURT_TEX"}};
    for (const auto& m : moments)
    {
        SCOPED_TRACE(m.frame);
        const std::string hero = AtFrame(trace, "hero", saved.at(m.frame));
        int hitPoints = -1, maximum = -1;
        ASSERT_EQ(std::sscanf(hero.c_str(), "hero frame %*d state %*d hit_points %d of %d", &hitPoints, &maximum), 2)
            << trace;
        ASSERT_EQ(hitPoints, m.hitPoints) << hero;
        const float fraction = float(hitPoints) / float(maximum);
        int width = 0, height = 0;
        const std::vector<uint32_t> actual =
            ReadPng(gRoot / "hud-health-frames" / (std::string(m.frame) + ".png"), &width, &height);
        ASSERT_EQ(actual.size(), size_t(kWidth * kHeight));

        // The gauge filled to the hit points left, and not past them.
        const uitest::Reference gauge = GaugeReference(actual, fraction);
        EXPECT_EQ(
            framecheck::CheckFrame(std::string("e2e_hud_gauge_") + m.frame, width, height, actual, gauge.pixels, 8),
            "");
        EXPECT_EQ(GaugeColouredPastTheFill(actual, fraction), 0);
        // The panel round it: the face as hurt as the hit points say, the gauge seen through its window.
        uitest::Reference panel(kWidth, kHeight, 0);
        panel.pixels = actual;
        PaintContentPicture(panel, actual, m.face, kPanel[0], kPanel[1], kPanel[2], kPanel[3]);
        EXPECT_EQ(
            framecheck::CheckFrame(std::string("e2e_hud_panel_") + m.frame, width, height, actual, panel.pixels, 8),
            "");
    }
    fs::remove_all(folder);
}

// ---- Cross-hair ----------------------------------------------------------------------------------

/// Where the set's cross-hair corner (its upper-right segment, 32 x 32 texels) has ink: a bracket
/// along its top and right edges.
bool CornerInk(int u, int v)
{
    return (v >= 2 && v < 6 && u >= 10 && u < 30) || (u >= 26 && u < 30 && v >= 2 && v < 22);
}

/// How many of the four corners' ink pixels, in the frame, stand out from the clear part of
/// their segment just inside the bracket: the segments add their colour to the scene under them.
/// The segments are 0.05 of the width wide and as high on the screen, their inner corners gap
/// away from the sight's centre (fractions of the screen) both ways.
int CornerInkSeen(const std::vector<uint32_t>& actual, float gap, const float centre[2], int* inkPixels)
{
    const int side = int(std::lround(0.05f * kWidth));
    const float g = gap * kWidth;
    int seen = 0;
    *inkPixels = 0;
    for (int segment = 0; segment < 4; ++segment)
    {
        // Right (1) or left (-1) of the centre, above (-1) or below (1).
        const int sx = segment % 2 == 0 ? 1 : -1, sy = segment < 2 ? -1 : 1;
        for (int v = 0; v < side; ++v)
            for (int u = 0; u < side; ++u)
            {
                // Texel (u, v) of the upper-right corner, mirrored into this one; pixel centres.
                if (!CornerInk(u * 32 / side, v * 32 / side) || u * 32 % side != 0 || v * 32 % side != 0)
                    continue;
                const int x = int(std::floor(centre[0] * kWidth + float(sx) * (g + float(u) + 0.5f)));
                const int y = int(std::floor(centre[1] * kHeight + float(sy) * (g + float(side - 1 - v) + 0.5f)));
                // Eight pixels inward, toward the centre, lies the clear part of the segment (the
                // corner where the arms meet has the other arm there).
                const bool topArm = v < 6;
                if (topArm && u * 32 / side >= 26)
                    continue;
                const int ix = topArm ? x : x - sx * 8, iy = topArm ? y - sy * 8 : y;
                const uint32_t ink = actual[size_t(y) * kWidth + size_t(x)];
                const uint32_t clear = actual[size_t(iy) * kWidth + size_t(ix)];
                int lift = 0;
                for (int c = 0; c < 3; ++c)
                    lift += int(Channel(ink, c)) - int(Channel(clear, c));
                ++*inkPixels;
                seen += lift >= 60 ? 1 : 0;
            }
    }
    return seen;
}

TEST_F(GameRun, TheCrossHairFramesTheCentreAtItsGapBesideTheHero)
{
    // The rifle taken in hand and aimed standing, then walking, turned a little left so that the
    // gun's line passes the guard in the doorway and meets the building's wall (the cross-hair
    // stands where the shot would stop): the frame, the cross-hair's gap
    // and where the hero stands on the screen, each time. (The stage's entry switches the aim
    // assist off at every difficulty, which holds the sight's spread at its narrowest.)
    const fs::path folder = Copy("hud-sight");
    const std::string drive = GameRun::ToTheStage(folder, 340) + "on 6 +48 hold VK_W 8\n"
                                                                 "on 6 +60 key VK_1\n"
                                                                 "on 6 +64 hold VK_RBUTTON 30\n"
                                                                 "on 6 +66 mouse -150 0\n"
                                                                 "on 6 +72 save stand\n"
                                                                 "on 6 +72 sight\n"
                                                                 "on 6 +72 actors\n"
                                                                 "on 6 +74 hold VK_W 12\n"
                                                                 "on 6 +80 save walk\n"
                                                                 "on 6 +80 sight\n"
                                                                 "on 6 +80 actors\n"
                                                                 // The map opened and left again,
                                                                 // not aiming, then aiming.
                                                                 "on 6 +100 key VK_TAB\n"
                                                                 "on 6 +106 key VK_TAB\n"
                                                                 "on 6 +110 save map-unaimed\n"
                                                                 "on 6 +110 sight\n"
                                                                 "on 6 +114 hold VK_RBUTTON 30\n"
                                                                 "on 6 +120 key VK_TAB\n"
                                                                 "on 6 +126 key VK_TAB\n"
                                                                 "on 6 +132 save map-aimed\n"
                                                                 "on 6 +132 sight\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "hud-sight.trace").string());
    const std::map<std::string, long> saved = Saved(trace);
    ASSERT_EQ(saved.size(), 4u) << trace;
    // Back from the map the cross-hair shows only when the hero aims.
    for (const auto& [name, aimed] : {std::pair{"map-unaimed", 0}, std::pair{"map-aimed", 1}})
    {
        int shown = -1;
        ASSERT_EQ(std::sscanf(AtFrame(trace, "sight", saved.at(name)).c_str(), "sight frame %*d shown %d", &shown), 1)
            << trace;
        EXPECT_EQ(shown, aimed) << name;
    }

    for (const char* name : {"stand", "walk"})
    {
        SCOPED_TRACE(name);
        const long frame = saved.at(name);
        int shown = 0;
        float gap = -1.0f, centre[2] = {-1.0f, -1.0f};
        ASSERT_EQ(std::sscanf(AtFrame(trace, "sight", frame).c_str(), "sight frame %*d shown %d gap %f centre %f %f",
                              &shown, &gap, &centre[0], &centre[1]),
                  4)
            << trace;
        EXPECT_EQ(shown, 1);
        // Where the shot would stop, on the wall: near the middle.
        EXPECT_NEAR(centre[0], 0.5f, 0.05f);
        EXPECT_NEAR(centre[1], 0.5f, 0.08f);
        int width = 0, height = 0;
        const std::vector<uint32_t> actual =
            ReadPng(gRoot / "hud-sight-frames" / (std::string(name) + ".png"), &width, &height);
        ASSERT_EQ(actual.size(), size_t(kWidth * kHeight));
        framecheck::SavePng(std::string("e2e_hud_sight_") + name, width, height, actual);
        // The four brackets at the traced gap: nearly every ink pixel brighter than the clear
        // texels just inside it.
        int ink = 0;
        const int seen = CornerInkSeen(actual, gap, centre, &ink);
        EXPECT_GT(ink, 200);
        EXPECT_GE(seen, ink * 9 / 10) << "of " << ink;
        // The hero beside the cross-hair, not under it: his chest (and his head above it) at
        // least his own width clear of the brackets' outer edge.
        float x = 0.0f, y = 0.0f;
        const std::string hero = AtFrame(trace, "actor Hero", frame);
        ASSERT_EQ(std::sscanf(hero.c_str(),
                              "actor Hero frame %*d at %*f %*f %*f feet %*f ground %*s hp %*d ammo %*s "
                              "screen %f %f",
                              &x, &y),
                  2)
            << hero;
        EXPECT_GT(std::fabs(x - centre[0] * kWidth), gap * kWidth + 0.05f * kWidth + 40.0f) << hero;
    }
    fs::remove_all(folder);
}

// ---- Message ---------------------------------------------------------------------------------------

/// A pixel of the message's ink (252, 196, 121): its glyphs, not their blended edges.
bool MessageInk(uint32_t pixel)
{
    return std::abs(int(Channel(pixel, 0)) - 252) <= 20 && std::abs(int(Channel(pixel, 1)) - 196) <= 24 &&
           std::abs(int(Channel(pixel, 2)) - 121) <= 24;
}

TEST_F(GameRun, TheGuardsFallIsWrittenInsideItsBarInEveryLanguage)
{
    // The set's mission drive in each language: the guard falls at +128 and his objective's
    // message shows; the frame then.
    const std::string mission = gamerun::ReadFile((gSet / "drive" / "mission.txt").string());
    std::vector<gamerun::Job> jobs;
    for (size_t language = 0; language < ContentLanguages().size(); ++language)
    {
        const std::string name = "hud-message-" + ContentLanguages()[language];
        std::string drive;
        std::istringstream in(mission);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("at 2 ", 0) != 0 && line.rfind("frames ", 0) != 0 && line.rfind("on 6 ", 0) != 0 &&
                line.rfind("on 13 ", 0) != 0)
                drive += line + "\n";
        // The wheel turns one flag a press, in the languages' order.
        for (size_t k = 0; k < language; ++k)
            drive += "at " + std::to_string(2 + 4 * k) + " key VK_RIGHT\n";
        // Its walk, aim and shot up to then.
        for (std::string line : Lines(mission, "on 6 +"))
            if (std::stol(line.substr(6)) <= 128 &&
                (line.find(" key ") != std::string::npos || line.find(" hold ") != std::string::npos))
                drive += line + "\n";
        drive += "at 20 key VK_RETURN\nbound 360\non 6 +128 save message\non 6 +128 scene\ntrace " +
                 (gRoot / (name + ".trace")).string() + "\nframes " + (gRoot / (name + "-frames")).string() + "\n";
        jobs.push_back({Copy(name).string(), drive, {}});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t language = 0; language < ContentLanguages().size(); ++language)
    {
        const std::string name = "hud-message-" + ContentLanguages()[language];
        SCOPED_TRACE(name);
        const gamerun::Result& run = results[language];
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        const std::string trace = gamerun::ReadFile((gRoot / (name + ".trace")).string());
        const std::vector<std::string> hud = Lines(trace, "hud ");
        ASSERT_EQ(hud.size(), 1u) << trace;
        EXPECT_EQ(hud[0], "hud " + ContentText("TX_W1L1S01_OBJECTIVE_2_DONE_TXT", language)) << trace;
        int width = 0, height = 0;
        const std::vector<uint32_t> actual = ReadPng(gRoot / (name + "-frames") / "message.png", &width, &height);
        ASSERT_EQ(actual.size(), size_t(kWidth * kHeight));
        framecheck::SavePng("e2e_hud_" + name, width, height, actual);
        // The bar: 0.8 wide at (0.1, 0.7), one line of 0.04 and 0.01 under it.
        const int left = int(0.1f * kWidth), right = int(0.9f * kWidth);
        const int top = int(0.7f * kHeight), bottom = int(std::ceil(0.75f * kHeight));
        int inside = 0, outside = 0;
        for (int y = int(0.55f * kHeight); y < int(0.95f * kHeight); ++y)
            for (int x = left - 20; x < right + 20; ++x)
                if (MessageInk(actual[size_t(y) * kWidth + size_t(x)]))
                    (x >= left && x < right && y >= top && y < bottom ? inside : outside) += 1;
        EXPECT_GT(inside, 150) << "the message is not drawn";
        EXPECT_EQ(outside, 0) << "glyphs outside the bar";
        fs::remove_all(gRoot / name);
    }
}

} // namespace
} // namespace e2etest
