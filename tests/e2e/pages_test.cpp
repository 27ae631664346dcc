// The game binary frame by frame where pages come and go: the framed pages of the main menu, the
// pause menu and game over while they wipe open and shut, the campaign map's entrance and its
// question, and the map's names beside their medals and ticks in every language. Each run loads
// a save whose seven missions are done and won from the main menu; two of them go on through the
// map to the first mission's stage, its pause menu and game over, one at the real frame step and
// one at the drives' step.
#include "contentpaint.h"
#include "e2e_fixture.h"
#include "framecheck.h"
#include "gameprefs.h"
#include "gameprofile.h"
#include "hbsavefile.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace e2etest
{
namespace pages_test
{
namespace
{
constexpr float kU = 1.0f / 32.0f;

/// A save as the game writes it: the profile with every mission done and won, no mission in play.
std::string EveryMissionWonSave()
{
    MissionTable missions;
    for (int32_t i = 0; i < MissionTable::kMissions; ++i)
    {
        missions.words[i] = 1;
        missions.SetSecondValue(i, 1);
    }
    const fs::path scratch = gRoot / "scratch-pages.sav";
    auto* save = new HbSaveFile();
    save->AddRef();
    GamePrefs prefs(GamePrefs::kQuiet);
    const bool written = save->WriteString("Ann") && save->WriteInt32(600) && prefs.Write(save) &&
                         missions.Write(save) && save->WriteInt32(4242) && save->WriteInt32(0) && save->WriteInt32(0) &&
                         save->WriteInt32(0) && save->WriteToFile(scratch.c_str());
    save->Release();
    EXPECT_TRUE(written);
    return gamerun::ReadFile(scratch.string());
}

/// A run's drive, its times in seconds after each state's entry whatever the step: the language
/// chosen; in the main menu, with `walk`, the options, their video page and back (each page
/// wiping out and the next in), then the load page, whose first card opens the campaign map.
/// There the first frames of the entrance, the map once its ticks have faded in, and the back
/// question opened and closed. With `walk`, the selection taken to the first mission (medals
/// first: left selects a won mission's medal before it moves), launched; in its stage the pause
/// menu, its options page and back, Continue; the mission lost, game over's Quit question and
/// back. Around every key that wipes a page, every frame for 0.4 s is saved as
/// <session>-<frames after the state's entry>.
std::string PagesDrive(const fs::path& folder, size_t language, int64_t step, bool walk)
{
    const std::string name = folder.filename().string();
    const double seconds = double(step) / 1e7;
    const auto at = [&](double s) { return std::max<long>(1, std::lround(s / seconds)); };
    // The language choice and the intro take about a hundred frames at any step.
    std::string drive = "step " + std::to_string(step) + "\nbound " + std::to_string(120 + at(walk ? (seconds > 0.1 ? 58.0 : 48.0) : 15.0)) +
                        "\ntrace " + (folder.parent_path() / (name + ".trace")).string() + "\nframes " +
                        (folder.parent_path() / (name + "-frames")).string() + "\n";
    for (size_t k = 0; k < language; ++k)
        drive += "at " + std::to_string(2 + 4 * k) + " key VK_RIGHT\n";
    drive += "at 20 key VK_RETURN\non 7 +100 key VK_RETURN\n";
    const auto key = [&](int state, double s, const char* vk)
    { drive += "on " + std::to_string(state) + " +" + std::to_string(at(s)) + " key " + vk + "\n"; };
    const auto save = [&](int state, double s, const std::string& as)
    { drive += "on " + std::to_string(state) + " +" + std::to_string(at(s)) + " save " + as + "\n"; };
    const auto saves = [&](int state, double from, double to, const char* session)
    {
        for (long f = at(from); f <= at(to); ++f)
            drive += "on " + std::to_string(state) + " +" + std::to_string(f) + " save " + session + "-" +
                     std::to_string(f) + "\n";
    };
    const auto wipe = [&](int state, double s, const char* vk, const char* session)
    {
        key(state, s, vk);
        saves(state, s, s + 0.4, session);
    };
    // The main menu (1), the load page (11).
    if (walk)
    {
        key(1, 3.0, "VK_DOWN");
        key(1, 3.5, "VK_DOWN");
        wipe(1, 4.0, "VK_RETURN", "menu");
        wipe(1, 5.0, "VK_RETURN", "menu");
        wipe(1, 6.0, "VK_ESCAPE", "menu");
        wipe(1, 7.0, "VK_ESCAPE", "menu");
        // Back on the first page, its first entry is current again.
        key(1, 8.0, "VK_DOWN");
        wipe(1, 8.5, "VK_RETURN", "menu");
    }
    else
    {
        key(1, 3.0, "VK_DOWN");
        key(1, 3.5, "VK_RETURN");
    }
    key(11, 2.0, "VK_RETURN");
    // The campaign map (12).
    saves(12, 0.0, 0.25, "entrance");
    save(12, 3.0, "map");
    wipe(12, 4.0, "VK_ESCAPE", "question");
    save(12, 5.0, "question-open");
    key(12, 5.5, "VK_ESCAPE");
    if (!walk)
        return drive;
    key(12, 6.0, "VK_UP");
    key(12, 6.5, "VK_LEFT");
    key(12, 7.0, "VK_LEFT");
    key(12, 7.5, "VK_LEFT");
    key(12, 8.0, "VK_LEFT");
    key(12, 8.5, "VK_UP");
    key(12, 9.0, "VK_RETURN");
    key(12, 9.5, "VK_RETURN");
    // The label's pages (18), the stage (6) under the pause menu (overlay 4), game over (5).
    for (double s : {1.5, 3.0, 4.5})
        key(18, s, "VK_RETURN");
    // The stage's opening shot holds the pause for 3 s of the game clock, which moves at most
    // 1/15 s a frame.
    const double play = std::max(3.5, 3.5 * 15.0 * seconds);
    drive += "on 6 +2 command God\n";
    wipe(6, play, "VK_ESCAPE", "pause");
    key(6, play + 1.0, "VK_DOWN");
    key(6, play + 1.5, "VK_DOWN");
    wipe(6, play + 2.0, "VK_RETURN", "pause");
    wipe(6, play + 3.0, "VK_ESCAPE", "pause");
    // Back on the first page, Continue is current again.
    wipe(6, play + 4.0, "VK_RETURN", "pause");
    drive += "on 6 +" + std::to_string(at(play + 5.5)) + " command SetEndMission 0 0 1\n";
    saves(5, 0.0, 0.6, "over");
    key(5, 3.0, "VK_DOWN");
    wipe(5, 3.5, "VK_RETURN", "over");
    wipe(5, 4.5, "VK_ESCAPE", "over");
    return drive;
}

// The frame buffer holds 5 and 6 bits a channel, and so do the texels: a colour may be rounded
// down twice.
constexpr int kTolerance = 12;

int Channel(uint32_t colour, int shift)
{
    return int((colour >> shift) & 0xFF);
}

bool Near(uint32_t pixel, uint32_t rgb, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(Channel(pixel, shift) - Channel(rgb, shift)) > tolerance)
            return false;
    return true;
}

int Luminance(uint32_t pixel)
{
    return (Channel(pixel, 16) + Channel(pixel, 8) + Channel(pixel, 0)) / 3;
}

/// The key hints in the bottom corners fade in and out with the pages' themes.
bool InHints(int x, int y, int width, int height)
{
    return y > height * 85 / 100 && (x < width / 4 || x > width * 3 / 4);
}

struct Saved
{
    std::string name;
    long frame = 0;
    std::vector<uint32_t> pixels;
};

/// The frames of a session saved by the drive, in order, drawn after frame `after` up to frame
/// `upTo` (the trace's lines of a state or an overlay coming and going).
std::vector<Saved> Session(const fs::path& frames, const std::string& trace, const std::string& session, long after,
                           long upTo)
{
    std::vector<Saved> found;
    for (const std::string& line : Lines(trace, "saved " + session + "-"))
    {
        Saved saved;
        saved.name = line.substr(6, line.find(' ', 6) - 6);
        saved.frame = std::stol(line.substr(line.rfind(' ') + 1));
        if (saved.frame <= after || saved.frame > upTo)
            continue;
        int width = 0, height = 0;
        saved.pixels = ReadPng(frames / (saved.name + ".png"), &width, &height);
        EXPECT_EQ(saved.pixels.size(), size_t(640 * 480)) << saved.name;
        if (saved.pixels.size() == size_t(640 * 480))
            found.push_back(std::move(saved));
    }
    return found;
}

/// The frame of the state's nth entry ("state <id> frame <f>"), or of the overlay's; -1 when none.
long TracedFrame(const std::string& trace, const std::string& prefix, size_t nth = 0)
{
    const std::vector<std::string> lines = Lines(trace, prefix);
    return nth < lines.size() ? std::stol(lines[nth].substr(lines[nth].rfind(' ') + 1)) : -1;
}

/// A session's pages over one unchanging screen, checked frame by frame: the screen itself is
/// what most of the session's frames with the fewest pixels in the rows' colour show (those
/// between two pages, where none is drawn); in every other frame, whatever differs from it round the pages' place (the
/// rows drawn in any frame, two tiles wider) stands in the frame's drawn part: a tile round the
/// rows' backgrounds drawn in that frame. "" when all holds, else what does not; `checked` counts
/// the frames that showed rows.
std::string RowsInsideTheirFrames(const std::vector<Saved>& session, int* checked)
{
    constexpr int width = 640, height = 480;
    const uint32_t rowColour = ContentFill("FE_MAIN_WHITE_BACKGROUND_TEX");
    if (session.size() < 2)
        return "too few frames";
    auto rowPixels = [&](const Saved& saved)
    {
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                count += !InHints(x, y, width, height) && Near(saved.pixels[size_t(y * width + x)], rowColour, 8);
        return count;
    };
    // The frames with the fewest: those between two pages, and those whose frame is down to its
    // edges; each pixel of the screen is what most of them agree on there.
    std::vector<int> counts;
    for (const Saved& saved : session)
        counts.push_back(rowPixels(saved));
    const int fewest = *std::min_element(counts.begin(), counts.end());
    std::vector<const std::vector<uint32_t>*> bares;
    for (size_t i = 0; i < session.size(); ++i)
        if (counts[i] == fewest)
            bares.push_back(&session[i].pixels);
    std::vector<uint32_t> bare(size_t(width * height));
    for (size_t at = 0; at < bare.size(); ++at)
    {
        size_t most = 0;
        for (const auto* candidate : bares)
        {
            size_t agree = 0;
            for (const auto* other : bares)
                agree += Near((*candidate)[at], (*other)[at], 2 * kTolerance);
            if (agree > most)
                most = agree, bare[at] = (*candidate)[at];
        }
    }
    auto differs = [&](const std::vector<uint32_t>& actual, size_t at)
    { return !Near(actual[at], bare[at], 2 * kTolerance); };
    struct Box
    {
        int left = width, top = height, right = -1, bottom = -1;
        void Add(int x, int y)
        {
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
        bool Empty() const { return right < 0; }
    };
    // The rows' backgrounds each frame draws.
    std::vector<Box> rows(session.size());
    Box all;
    for (size_t i = 0; i < session.size(); ++i)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const size_t at = size_t(y * width + x);
                // The rows' colour may lie near the screen's own (game over's shaded edge).
                if (!InHints(x, y, width, height) && !Near(session[i].pixels[at], bare[at], 6) &&
                    Near(session[i].pixels[at], rowColour, 8))
                    rows[i].Add(x, y), all.Add(x, y);
            }
    if (all.Empty())
        return "no page's rows in any frame";
    // A tile and the device's filtering of its edge.
    const int tileX = int(std::ceil(kU * float(width))) + 3, tileY = int(std::ceil(kU * float(height))) + 3;
    std::string problems;
    *checked = 0;
    for (size_t i = 0; i < session.size(); ++i)
    {
        if (rows[i].Empty())
            continue;
        ++*checked;
        const Box& drawn = rows[i];
        for (int y = std::max(0, all.top - 2 * tileY); y < std::min(height, all.bottom + 2 * tileY); ++y)
            for (int x = std::max(0, all.left - 2 * tileX); x < std::min(width, all.right + 2 * tileX); ++x)
            {
                if (InHints(x, y, width, height) || !differs(session[i].pixels, size_t(y * width + x)))
                    continue;
                if (x >= drawn.left - tileX && x <= drawn.right + tileX && y >= drawn.top - tileY &&
                    y <= drawn.bottom + tileY)
                    continue;
                framecheck::SavePng("e2e_pages_" + session[i].name, width, height, session[i].pixels);
                problems += session[i].name + ": drawn at " + std::to_string(x) + ", " + std::to_string(y) +
                            " outside the frame round the rows from " + std::to_string(drawn.left) + ", " +
                            std::to_string(drawn.top) + " to " + std::to_string(drawn.right) + ", " +
                            std::to_string(drawn.bottom) + " (the screen agreed by " + std::to_string(bares.size()) + " frames); ";
                y = height;
                break;
            }
    }
    return problems;
}

/// A question's row pixel: the rows' colour, or its text's grey to white over it.
bool QuestionPixel(uint32_t pixel, uint32_t rowColour)
{
    const int r = Channel(pixel, 16), g = Channel(pixel, 8), b = Channel(pixel, 0);
    return Near(pixel, rowColour, 16) ||
           (std::max({r, g, b}) - std::min({r, g, b}) <= 24 && Luminance(pixel) > Luminance(rowColour));
}

/// The campaign map's back question open (a title and two rows at y 0.3325, centred across the
/// screen): between its side edges, found from the middle of its first answer's row outwards,
/// each of its rows shows only the rows' colour and its text. "" when all holds.
std::string MapInsideTheQuestion(const std::vector<uint32_t>& actual)
{
    constexpr int width = 640, height = 480;
    const uint32_t rowColour = ContentFill("FE_MAIN_WHITE_BACKGROUND_TEX");
    const float top = 0.3325f;
    const int middle = int((top + 3 * kU) * float(height));
    int left = width / 2;
    while (left > 0 && QuestionPixel(actual[size_t(middle * width + left - 1)], rowColour))
        --left;
    if (left > width / 2 - 40)
        return "no question's row at " + std::to_string(middle);
    // The frame is centred: its right edge mirrors its left.
    const int right = width - left;
    for (int r = 0; r < 3; ++r)
    {
        const int y0 = int((top + float(2 * r) * kU) * float(height)) + 2;
        const int y1 = int((top + float(2 * r + 2) * kU) * float(height)) - 2;
        for (int y = y0; y < y1; ++y)
            for (int x = left + 2; x < right - 2; ++x)
                if (!QuestionPixel(actual[size_t(y * width + x)], rowColour))
                    return "row " + std::to_string(r) + " shows something else at " + std::to_string(x) + ", " +
                           std::to_string(y) + " (its side edges at " + std::to_string(left) + " and " +
                           std::to_string(right) + ")";
    }
    return "";
}

const float kNameX[7] = {0.083f + kU / 2, 0.083f + kU / 2, 0.382f, 0.382f, 0.681f, 0.681f, 0.681f};
const float kNameY[7] = {0.083f, 0.225f, 0.083f, 0.225f, 0.083f, 0.225f, 0.367f};

/// Each mission's name on the map and its completion tick, in the band of the name's letters
/// from its medal's place to a tick past its frame: the tick's green and the name's gold letters, the
/// last of the one apart from the first of the other. "" when all holds.
std::string TicksApartFromTheNames(const std::vector<uint32_t>& actual)
{
    constexpr int width = 640, height = 480;
    std::string problems;
    for (int i = 0; i < 7; ++i)
    {
        const int y0 = int((kNameY[i] + kU) * float(height)) - 4, y1 = int((kNameY[i] + 2 * kU) * float(height)) + 4;
        // Short of the next column's medal.
        const int x0 = int((kNameX[i] - 0.03f) * float(width)), x1 = int((kNameX[i] + 0.22f) * float(width));
        int nameRight = -1, tickLeft = width, ticks = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const uint32_t pixel = actual[size_t(y * width + x)];
                const int r = Channel(pixel, 16), g = Channel(pixel, 8), b = Channel(pixel, 0);
                if (g > 120 && g > r + 50 && g > b + 50)
                    tickLeft = std::min(tickLeft, x), ++ticks;
                // The name's gold (the medal, of the same gold, lies left of it).
                else if (r > 190 && r > g + 20 && g > b + 40)
                    nameRight = std::max(nameRight, x);
            }
        if (ticks < 10 || nameRight < 0)
            problems += "mission " + std::to_string(i + 1) + " shows " + std::to_string(ticks) +
                        " tick pixels and " + (nameRight < 0 ? "no name" : "its name") + "; ";
        else if (nameRight >= tickLeft - 1)
            problems += "mission " + std::to_string(i + 1) + ": the name reaches " + std::to_string(nameRight) +
                        ", the tick starts at " + std::to_string(tickLeft) + "; ";
    }
    return problems;
}

/// The current name's place in a frame of the map's entrance (mission `current`): no letter
/// darker than what its place mostly shows there (the background, or the panel as it fades in):
/// the name comes in gold with its panel, not dark before it. "" when all holds.
std::string NoDarkName(const std::vector<uint32_t>& actual, int current)
{
    constexpr int width = 640, height = 480;
    const int x0 = int(kNameX[current] * float(width)) + 2, x1 = int((kNameX[current] + 0.1875f - kU) * float(width)) - 2;
    const int y0 = int((kNameY[current] + kU) * float(height)) - 2,
              y1 = int((kNameY[current] + 2 * kU) * float(height)) + 2;
    std::vector<int> light;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            light.push_back(Luminance(actual[size_t(y * width + x)]));
    std::vector<int> sorted = light;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const int usual = sorted[sorted.size() / 2];
    const int darkest = *std::min_element(light.begin(), light.end());
    if (darkest < usual - 20)
        return "letters of " + std::to_string(darkest) + " over a place of " + std::to_string(usual);
    return "";
}

TEST_F(GameRun, PagesShowOnlyInsideTheirFramesAsTheyWipeAndTheMapStandsApartFromItsQuestionAndTicks)
{
    // UK at the real frame step and French at the drives' step walk everything; the other
    // languages load the map and open its question at the drives' step.
    struct Case
    {
        size_t language;
        int64_t step;
        bool walk;
    };
    const Case cases[] = {{0, 166667, true}, {1, 2500000, true}, {2, 2500000, false}, {3, 2500000, false},
                          {4, 2500000, false}};
    const std::string save = EveryMissionWonSave();
    std::vector<gamerun::Job> jobs;
    std::vector<std::string> names;
    for (const Case& c : cases)
    {
        const std::string name = "pages-" + ContentLanguages()[c.language] + (c.step == 2500000 ? "" : "-60");
        const fs::path folder = Copy(name);
        const fs::path user = gamerun::UserFolder(folder.string());
        fs::create_directories(user);
        EXPECT_TRUE(gamerun::WriteFile((user / "Velmoran_Ann.sav").string(), save));
        jobs.push_back({folder.string(), PagesDrive(folder, c.language, c.step, c.walk), {}});
        names.push_back(name);
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs, 5);
    const auto check = [&](size_t i)
    {
        const Case& c = cases[i];
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        const gamerun::Result& run = results[i];
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        const std::string trace = gamerun::ReadFile((gRoot / (name + ".trace")).string());
        const fs::path frames = gRoot / (name + "-frames");
        const long map = TracedFrame(trace, "state 12 frame ");
        ASSERT_GT(map, 0) << trace;

        // The map's first frames: the current name (the last mission's, all being open) comes
        // in with its panel.
        const std::vector<Saved> entrance = Session(frames, trace, "entrance", map, map + 100);
        EXPECT_GE(entrance.size(), c.step == 2500000 ? 1u : 10u);
        for (const Saved& saved : entrance)
            EXPECT_EQ(NoDarkName(saved.pixels, 6), "") << saved.name;

        int width = 0, height = 0;
        const std::vector<uint32_t> shown = ReadPng(frames / "map.png", &width, &height);
        ASSERT_EQ(shown.size(), size_t(640 * 480));
        EXPECT_TRUE(framecheck::SavePng("e2e_pages_map_" + ContentLanguages()[c.language], width, height, shown));
        EXPECT_EQ(TicksApartFromTheNames(shown), "");

        const std::vector<uint32_t> question = ReadPng(frames / "question-open.png", &width, &height);
        ASSERT_EQ(question.size(), size_t(640 * 480));
        EXPECT_TRUE(
            framecheck::SavePng("e2e_pages_question_" + ContentLanguages()[c.language], width, height, question));
        EXPECT_EQ(MapInsideTheQuestion(question), "");
        if (!c.walk)
            return;

        // The pages' wipes: the main menu's, the pause menu's over the stage, game over's.
        const long load = TracedFrame(trace, "state 11 frame ");
        const long pauseOn = TracedFrame(trace, "overlay 4 on 6 frame "), pauseOff = TracedFrame(trace, "overlay 4 off 6 frame ");
        const long over = TracedFrame(trace, "state 5 frame ");
        ASSERT_GT(load, 0) << trace;
        ASSERT_GT(pauseOff, pauseOn) << trace;
        ASSERT_GT(over, pauseOff) << trace;
        const struct
        {
            const char* session;
            long after, upTo;
            int wipes;
        } sessions[] = {{"menu", TracedFrame(trace, "state 1 frame "), load, 5},
                        {"pause", pauseOn, pauseOff, 4},
                        {"over", over, over + 100000, 3}};
        for (const auto& s : sessions)
        {
            int checked = 0;
            EXPECT_EQ(RowsInsideTheirFrames(Session(frames, trace, s.session, s.after, s.upTo), &checked), "")
                << s.session;
            // Each wipe shows rows in a frame or more, more at the real frame step.
            EXPECT_GE(checked, c.step == 2500000 ? s.wipes : 4 * s.wipes) << s.session;
        }
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        check(i);
        fs::remove_all(jobs[i].folder);
    }
}

} // namespace
} // namespace pages_test
} // namespace e2etest
