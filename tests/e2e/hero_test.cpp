// The hero and the soldiers in the first mission's stage: the figure stands on the level's
// ground at the hero's start mark, the soldiers stand on their patrol path, the hero walks while
// a move key is held, fires and reloads his rifle, and each saved frame shows the figure's
// jacket (the hero's or the soldiers' uniform) where the drive's trace projects its chest (not
// the clear colour, not the ground). The stage's opening camera shot frames the hero where its
// splines say, then hands him back to the follow camera.
#include "contentpaint.h"
#include "e2e_fixture.h"
#include "framecheck.h"
#include "herocontent.h"
#include "levelcontent.h"
#include "tankcontent.h"
#include "testsectors.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace e2etest
{
namespace
{

// Once the opening shot is over (+47), the stage's frame, a walk with the forward key held, and a
// look to the left, past the hero, at the first soldier ahead (each saved frame gets the actors'
// trace lines of the same frame); then the rifle's key, and with the aim button held two shots
// and a reload.
std::string HeroDrive(const fs::path& folder)
{
    return GameRun::ToTheStage(folder, 330) + "on 6 +1 actors\n"
                                              "on 6 +48 save stage\n"
                                              "on 6 +48 actors\n"
                                              "on 6 +50 hold VK_W 24\n"
                                              "on 6 +68 save walk\n"
                                              "on 6 +68 actors\n"
                                              "on 6 +78 mouse -100 0\n"
                                              "on 6 +88 save soldier\n"
                                              "on 6 +88 actors\n"
                                              "on 6 +90 key VK_1\n"
                                              "on 6 +94 hold VK_RBUTTON 36\n"
                                              "on 6 +98 hold VK_LBUTTON 2\n"
                                              "on 6 +104 actors\n"
                                              "on 6 +108 hold VK_LBUTTON 2\n"
                                              "on 6 +114 actors\n"
                                              "on 6 +118 key VK_R\n"
                                              "on 6 +133 actors\n";
}

/// One "actor" line of the trace.
struct ActorLine
{
    std::string name;
    long frame = 0;
    float at[3] = {};
    float feet = 0, ground = 0;
    int hp = 0;
    int ammo = -1;  ///< rounds in the magazine of the gun in hand, -1 without one
    int stock = -1; ///< its spare magazines
    bool onGround = false, inView = false;
    float screen[2] = {};
    int move = -1, upper = -1; ///< the animation players' states
    int state = -1;            ///< the hero's state code
    bool boxed = false;        ///< every skinned vertex in front of the camera
    float box[4] = {};         ///< their extent in the frame: left, top, right, bottom
    bool sight = false;        ///< the camera's line to the chest meets nothing
};

std::vector<ActorLine> ActorLines(const std::string& trace)
{
    std::vector<ActorLine> lines;
    for (const std::string& text : Lines(trace, "actor "))
    {
        ActorLine a;
        char name[64] = {}, ground[16] = {}, ammo[16] = {}, screen[16] = {};
        float sy = 0;
        const int read = std::sscanf(
            text.c_str(), "actor %63s frame %ld at %f %f %f feet %f ground %15s hp %d ammo %15s screen %15s %f", name,
            &a.frame, &a.at[0], &a.at[1], &a.at[2], &a.feet, ground, &a.hp, ammo, screen, &sy);
        if (read < 10)
            continue;
        a.name = name;
        a.onGround = std::string(ground) != "none";
        a.ground = a.onGround ? std::stof(ground) : 0.0f;
        a.ammo = std::string(ammo) != "none" ? std::stoi(ammo) : -1;
        a.inView = std::string(screen) != "off" && read == 11;
        if (a.inView)
            a.screen[0] = std::stof(screen), a.screen[1] = sy;
        const size_t tail = text.find(" stock ");
        char stock[16] = {};
        if (tail != std::string::npos)
        {
            std::sscanf(text.c_str() + tail, " stock %15s move %d static %d state %d", stock, &a.move, &a.upper,
                        &a.state);
            a.stock = std::string(stock) != "none" ? std::atoi(stock) : -1;
        }
        const size_t box = text.find(" box ");
        if (box != std::string::npos)
            a.boxed =
                std::sscanf(text.c_str() + box, " box %f %f %f %f", &a.box[0], &a.box[1], &a.box[2], &a.box[3]) == 4;
        a.sight = text.find(" sight clear") != std::string::npos;
        lines.push_back(a);
    }
    return lines;
}

const ActorLine* Find(const std::vector<ActorLine>& lines, const std::string& name, long frame)
{
    for (const ActorLine& a : lines)
        if (a.name == name && a.frame == frame)
            return &a;
    return nullptr;
}

/// The chest bone (Upper_Torso) above the feet at rest: the pelvis's 95 and the torso's 35.
constexpr float kChestHeight = 130.0f;

/// A jacket's upright side lit by the level's light field where the figure stands. The field's
/// sun stands overhead, so an upright side takes the ambient colour alone.
uint32_t Jacket(const uint8_t cloth[3], const float at[3])
{
    const LevelLight light = LevelLightAt(at);
    EXPECT_NEAR(std::fabs(light.direction[1]), 1.0f, 1e-4f) << "the sun is no longer overhead";
    uint32_t colour = 0xFF000000u;
    for (int i = 0; i < 3; ++i)
        colour |= uint32_t(std::lround(cloth[i] * std::fmin(1.0f, light.ambient[i]))) << (16 - 8 * i);
    return colour;
}

/// Distance on the ground plane from a point to the closed patrol path.
float FromPath(const float at[3])
{
    const auto& path = kLevelPatrol;
    float best = 1e30f;
    for (size_t i = 0; i < 4; ++i)
    {
        const float* a = path[i];
        const float* b = path[(i + 1) % 4];
        const float dx = b[0] - a[0], dz = b[1] - a[1];
        float t = ((at[0] - a[0]) * dx + (at[2] - a[1]) * dz) / (dx * dx + dz * dz);
        t = std::fmax(0.0f, std::fmin(1.0f, t));
        best = std::fmin(best, std::hypot(at[0] - (a[0] + t * dx), at[2] - (a[1] + t * dz)));
    }
    return best;
}

TEST_F(GameRun, TheHeroAndTheSoldiersStandOnTheGroundAndTheHeroWalksInTheFrames)
{
    const fs::path folder = Copy("hero");
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), HeroDrive(folder));
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "hero.trace").string());
    ASSERT_EQ(Lines(trace, "state 6 ").size(), 1u) << trace;
    const std::vector<ActorLine> actors = ActorLines(trace);
    std::map<std::string, long> saved;
    for (const std::string& line : Lines(trace, "saved "))
    {
        char name[32] = {};
        long frame = 0;
        if (std::sscanf(line.c_str(), "saved %31s frame %ld", name, &frame) == 2)
            saved[name] = frame;
    }
    ASSERT_EQ(saved.size(), 3u) << trace;

    // The first frame: the hero on his start mark, his lowest vertex on the ground under him;
    // both soldiers on their path, on the ground.
    const ActorLine* hero = Find(actors, "Hero", saved["stage"]);
    ASSERT_NE(hero, nullptr) << trace;
    EXPECT_NEAR(hero->at[0], kLevelHeroStart[0], 0.5f);
    EXPECT_NEAR(hero->at[2], kLevelHeroStart[2], 0.5f);
    ASSERT_TRUE(hero->onGround) << trace;
    EXPECT_NEAR(hero->feet, hero->ground, 1.0f);
    for (const char* name : {"GUARD01", "GUARD02"})
    {
        const ActorLine* soldier = Find(actors, name, saved["stage"]);
        ASSERT_NE(soldier, nullptr) << name << "\n" << trace;
        ASSERT_TRUE(soldier->onGround) << name;
        // By then one walks his round and the other aims: a foot within a step's rise and fall.
        EXPECT_NEAR(soldier->feet, soldier->ground, 5.0f) << name;
        // On the path where the stage begins (stopping to aim slides a soldier a few units off).
        const ActorLine* first = Find(actors, name, saved["stage"] - 47);
        ASSERT_NE(first, nullptr) << name << "\n" << trace;
        EXPECT_LE(FromPath(first->at), 1.0f) << name;
    }
    // Walking: he went forward (the figure faces +z at the start), a foot still on the ground
    // within a step's rise and fall.
    const ActorLine* walking = Find(actors, "Hero", saved["walk"]);
    ASSERT_NE(walking, nullptr) << trace;
    EXPECT_GT(walking->at[2] - hero->at[2], 50.0f);
    EXPECT_NEAR(walking->feet, walking->ground, 5.0f);

    // With the rifle taken in hand, each click of the fire button spends a round (the shooting
    // state's entry fires) and the reload key fills the magazine again.
    std::vector<int> rounds;
    for (const ActorLine& a : actors)
        if (a.name == "Hero" && a.frame > saved["soldier"])
            rounds.push_back(a.ammo);
    EXPECT_EQ(rounds, (std::vector<int>{7, 6, 8})) << trace;
    // One magazine for the reload.
    std::vector<int> stocks;
    for (const ActorLine& a : actors)
        if (a.name == "Hero" && a.frame > saved["soldier"])
            stocks.push_back(a.stock);
    EXPECT_EQ(stocks, (std::vector<int>{4, 4, 3})) << trace;

    // Until the player aims the hero stands (or walks) at rest, his arms down: not the aiming
    // states nor their animations. The aim button aims.
    for (const char* frame : {"stage", "walk", "soldier"})
    {
        const ActorLine* at = Find(actors, "Hero", saved[frame]);
        ASSERT_NE(at, nullptr) << frame;
        EXPECT_TRUE(at->state == 1 || at->state == 2) << frame << ": state " << at->state;
        EXPECT_TRUE(at->move == 3 || at->move == 11 || at->move == 26) << frame << ": move " << at->move;
        EXPECT_EQ(at->upper, 0) << frame;
    }
    const ActorLine* aiming = Find(actors, "Hero", saved["soldier"] + 16);
    ASSERT_NE(aiming, nullptr) << trace;
    EXPECT_EQ(aiming->state, 9);

    // Each frame shows the figure's jacket around the projected chest: a 5 x 5 block of the
    // jacket's colour under the light field (the texture's patch, not the ground nor the clear).
    const struct
    {
        const char* frame;
        const char* actor;
        const uint8_t* cloth;
    } views[] = {{"stage", "Hero", kHeroCloth}, {"walk", "Hero", kHeroCloth}, {"soldier", "GUARD01", kSoldierCloth}};
    for (const auto& view : views)
    {
        SCOPED_TRACE(view.frame);
        const ActorLine* figure = Find(actors, view.actor, saved[view.frame]);
        ASSERT_NE(figure, nullptr) << trace;
        ASSERT_TRUE(figure->inView) << trace;
        int width = 0, height = 0;
        const std::vector<uint32_t> actual =
            ReadPng(gRoot / "hero-frames" / (std::string(view.frame) + ".png"), &width, &height);
        ASSERT_EQ(actual.size(), size_t(640 * 480));
        const int cx = int(figure->screen[0]), cy = int(figure->screen[1]);
        ASSERT_TRUE(cx >= 2 && cx < width - 2 && cy >= 2 && cy < height - 2) << cx << " " << cy;
        std::vector<uint32_t> expected = actual;
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x)
                expected[size_t(y * width + x)] = Jacket(view.cloth, figure->at);
        EXPECT_EQ(framecheck::CheckFrame(std::string("e2e_hero_") + view.frame, width, height, actual, expected, 12),
                  "");
    }

    // The in-game display's weapon panel, top right, shows the rifle in hand: the picture named
    // after the weapon, not a blank block.
    {
        int width = 0, height = 0;
        const std::vector<uint32_t> actual = ReadPng(gRoot / "hero-frames" / "stage.png", &width, &height);
        ASSERT_EQ(actual.size(), size_t(640 * 480));
        uitest::Reference expected(width, height, 0);
        expected.pixels = actual;
        PaintContentPicture(expected, actual, "WEAPON_RIFLE_TEX", 0.67f, 0.08f, 0.25f, 0.0625f);
        EXPECT_EQ(framecheck::CheckFrame("e2e_hero_weapon_panel", width, height, actual, expected.pixels, 12), "");
    }
    fs::remove_all(folder);
}

// Backed up against the yard's south wall (S held), then walked along it into the south-west corner
// (D held, firing as he goes: -x is the screen's right as the camera looks up the yard), the hero
// stands so near the wall that the camera's way back from him is short: the camera comes in over
// him and looks down, so each frame shows him whole (every vertex of his figure inside the 640 x
// 480 frame) with the camera's line to his chest free.
// ---- Held in close: the mouse and the eye ------------------------------------------------------------

/// A frame of the frame trace: the frames since the stage's entry, the hero's place and his head
/// where it is drawn, the camera's eye and the way it looks.
struct ViewFrame
{
    long since = 0;
    float at[3] = {}, head[3] = {}, eye[3] = {}, look[3] = {};
};

std::vector<ViewFrame> ViewFrames(const std::string& trace)
{
    std::vector<ViewFrame> frames;
    static const std::regex line(
        R"(^frame \d+ entry 1 \+(\d+) .*\| hero Hero at (\S+) (\S+) (\S+) .*? head (\S+) (\S+) (\S+) .*\| camera (\S+) (\S+) (\S+) looking (\S+) (\S+) (\S+))");
    std::istringstream in(trace);
    for (std::string text; std::getline(in, text);)
    {
        std::smatch m;
        if (!std::regex_search(text, m, line))
            continue;
        ViewFrame f;
        f.since = std::stol(m[1]);
        for (int i = 0; i < 3; ++i)
        {
            f.at[i] = std::stof(m[2 + i]);
            f.head[i] = std::stof(m[5 + i]);
            f.eye[i] = std::stof(m[8 + i]);
            f.look[i] = std::stof(m[11 + i]);
        }
        frames.push_back(f);
    }
    return frames;
}

/// The view's pitch, degrees down from the level.
float PitchDown(const float look[3])
{
    const float length = std::sqrt(look[0] * look[0] + look[1] * look[1] + look[2] * look[2]);
    return std::asin(std::fmax(-1.0f, std::fmin(1.0f, -look[1] / length))) * 180.0f / 3.14159265f;
}

/// What the eye is inside, or "": his figure (an upright column 35 each way of his place, up to his
/// head's top, 15 over its bone), a solid of the level or the shut door's leaf, each grown by the
/// lens's reach.
std::string EyeInside(const ViewFrame& f)
{
    const float apart = std::hypot(f.eye[0] - f.at[0], f.eye[2] - f.at[2]);
    if (apart < 35.0f && f.eye[1] > f.at[1] - 1.0f && f.eye[1] < f.head[1] + 15.0f)
        return "his figure";
    std::vector<LevelSolid> solids = LevelSolids();
    LevelSolid leaf = solids.front();
    leaf.what = "the door's leaf";
    const float low[3] = {kLevelDoorHinge[0], 0.0f, kLevelDoorHinge[2] - kLevelDoorThickness * 0.5f};
    const float high[3] = {kLevelDoorHinge[0] + kLevelDoorWidth, kLevelDoorHeight,
                           kLevelDoorHinge[2] + kLevelDoorThickness * 0.5f};
    std::copy(low, low + 3, leaf.low);
    std::copy(high, high + 3, leaf.high);
    solids.push_back(leaf);
    for (const LevelSolid& s : solids)
    {
        bool inside = true;
        for (int i = 0; i < 3; ++i)
            inside = inside && f.eye[i] > s.low[i] - 1.5f && f.eye[i] < s.high[i] + 1.5f;
        if (inside)
            return s.what;
    }
    return "";
}

/// A place a level-script timer puts him at, facing a way; the view turned there by the mouse's
/// counts (right), aimed there or not.
struct HeldSpot
{
    const char* what;
    float x, y, z, fx, fz;
    int turn;
    bool aim;
    bool wall; ///< his back to a wall, nothing over him
};
const HeldSpot kHeldSpots[] = {
    {"his back to the yard's south wall", 0.0f, 0.0f, -1140.0f, 0.0f, 1.0f, 0, false, true},
    {"his back to the building's front wall beside the door, looking out over the yard", -200.0f, 0.0f, 160.0f, 0.0f,
     -1.0f, 306, false, true},
    {"on the roof at the ladder's top, looking away from it", 360.0f, 370.0f, 480.0f, -1.0f, 0.0f, -153, false, false},
    {"aiming with his back to the yard's west wall", -1140.0f, 0.0f, 0.0f, 1.0f, 0.0f, 306, true, false},
};
/// Drive frames (a fifteenth of a second of play) before the first spot, and each spot's.
constexpr long kHeldStart = 120, kHeldFrames = 70;
/// Frames after he is put at a spot that its pitch moves start (the aim's turn towards a target has
/// ended by then), a frame apart.
constexpr long kHeldMovesFrom = 40;
/// The mouse's pitch moves at each spot: ten
/// up by 40 counts and one by 400, ten down by 40 and one by 400, one up by 700 and two down by 40.
std::vector<int> HeldMoves()
{
    std::vector<int> moves(10, -40);
    moves.push_back(-400);
    moves.insert(moves.end(), 10, 40);
    moves.push_back(400);
    moves.push_back(-700);
    moves.insert(moves.end(), 2, 40);
    return moves;
}

/// The run at `scale` frames to a drive frame (1 at the drives' step, 4 at 1/60 s): the guards blind
/// and deaf, the hero calibrating the mouse in the open where he starts (a move up and down by 40
/// counts, then aiming the same), then put at each spot.
std::string HeldDrive(const fs::path& folder, long scale)
{
    const std::string name = folder.filename().string();
    const auto at = [scale](long frames) { return "on 6 +" + std::to_string(frames * scale) + " "; };
    std::string drive = std::string("step ") + (scale == 1 ? "2500000" : "166667") + "\nbound " +
                        std::to_string((scale == 1 ? 260 : 760) + (kHeldStart + 4 * kHeldFrames) * scale) +
                        "\nundrawn\ntrace " + (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
                        (folder.parent_path() / (name + ".frame-trace")).string() + "\n" +
                        (scale == 1 ? kKeysToTheStage : kKeysToTheStageAtFrameStep) + "on 6 +2 command God\n";
    // Once the opening shot has handed the view to the follow camera.
    drive += at(55) + "mouse 0 -40\n" + at(56) + "mouse 0 40\n" + at(58) + "hold VK_RBUTTON " +
             std::to_string(46 * scale) + "\n" + at(98) + "mouse 0 -40\n" + at(99) + "mouse 0 40\n";
    const std::vector<int> moves = HeldMoves();
    for (size_t k = 0; k < std::size(kHeldSpots); ++k)
    {
        const HeldSpot& spot = kHeldSpots[k];
        const long placed = kHeldStart + long(k) * kHeldFrames;
        if (spot.turn != 0)
            drive += at(placed + 2) + "mouse " + std::to_string(spot.turn) + " 0\n";
        if (spot.aim)
            drive += at(placed + 3) + "hold VK_RBUTTON " + std::to_string(64 * scale) + "\n";
        for (size_t i = 0; i < moves.size(); ++i)
            drive += at(placed + kHeldMovesFrom + long(i)) + "mouse 0 " + std::to_string(moves[i]) + "\n";
    }
    return drive;
}

/// The level script's lines that finish a dict of spots opened as `spots` ("\n_<name>_spots = {"
/// and its "frame: (x, y, z, facing x, facing z), " entries): the guards neither see nor hear him,
/// and a timer of every frame puts him at each spot in turn at its frame.
std::string PlacingScript(const std::string& name, const std::string& spots)
{
    const std::string p = "_" + name;
    return spots + "}\n" + p + "_frames = [0]\n"
           "def " + p + "_place(*args):\n"
           "    " + p + "_frames[0] += 1\n"
           "    spot = " + p + "_spots.get(" + p + "_frames[0])\n"
           "    if spot:\n"
           "        scenaric.SetPosition(hero, vertex(spot[0], spot[1], spot[2]))\n"
           "        scenaric.SetOrientation(hero, vertex(spot[3], 0.0, spot[4]))\n" +
           p + "_begin = begin\n"
           "def begin(*args):\n"
           "    " + p + "_begin(*args)\n"
           "    for guard in guards:\n"
           "        scenaric.RemoveEventActor(guard, event.see)\n"
           "        scenaric.RemoveEventActor(guard, event.sound)\n"
           "    scenaric.AddEventActor(hero, event.timer4, 0, " + p + "_place, 0)\n";
}

/// Taken on to the level script: the guards neither see nor hear him, and a timer of every frame
/// puts him at each spot in turn at its frame.
std::string HeldScript(long scale)
{
    std::string spots = "\n_held_spots = {";
    for (size_t k = 0; k < std::size(kHeldSpots); ++k)
    {
        const HeldSpot& s = kHeldSpots[k];
        char spot[160];
        std::snprintf(spot, sizeof spot, "%ld: (%.1f, %.1f, %.1f, %.1f, %.1f), ",
                      (kHeldStart + long(k) * kHeldFrames) * scale, double(s.x), double(s.y), double(s.z), double(s.fx),
                      double(s.fz));
        spots += spot;
    }
    return PlacingScript("held", spots);
}

/// Whether a point is inside the frame of the unzoomed lens (36 x 24 at 27), the view upright.
bool InTheFrame(const ViewFrame& v, const float p[3])
{
    const float length = std::sqrt(v.look[0] * v.look[0] + v.look[1] * v.look[1] + v.look[2] * v.look[2]);
    const float at[3] = {v.look[0] / length, v.look[1] / length, v.look[2] / length};
    const float flat = std::hypot(at[0], at[2]);
    if (!(length > 0.0f) || !(flat > 1e-3f))
        return false;
    const float right[3] = {at[2] / flat, 0.0f, -at[0] / flat};
    // up = at x right
    const float up[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                         at[0] * right[1] - at[1] * right[0]};
    const float d[3] = {p[0] - v.eye[0], p[1] - v.eye[1], p[2] - v.eye[2]};
    const float depth = d[0] * at[0] + d[1] * at[1] + d[2] * at[2];
    const float x = d[0] * right[0] + d[1] * right[1] + d[2] * right[2];
    const float y = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
    return depth > 1.0f && std::fabs(x) < 18.0f / 27.0f * depth && std::fabs(y) < 12.0f / 27.0f * depth;
}

/// The pitch the view moved by at a move of the mouse at frame `at` (the frame before to its own).
float PitchMoved(const std::map<long, ViewFrame>& frames, long at)
{
    const auto before = frames.find(at - 1), after = frames.find(at);
    if (before == frames.end() || after == frames.end())
        return 1e9f;
    return PitchDown(after->second.look) - PitchDown(before->second.look);
}

// Held in close by what stands round him, as a player stands: his back to the yard's south wall,
// to the building's front wall beside the door looking out over the yard, on the roof at the
// ladder's top looking away from it, and aiming with his back to the yard's west wall; at the
// drives' step and at 1/60 s. At each the mouse is moved up ten times by 40 counts and once by
// 400, down the same, up by 700 and down by 40 twice: each move turns the view its way by as much
// as a move in the open does (measured where he starts, standing and aiming), unless the view is
// at its limit: 50 down, and up a limit that never looks down, where a further move up leaves it.
// Every frame at the spots, the eye is outside his figure, the level's solids and the door's leaf;
// looking down with his back to a wall, the frame shows his head and shoulders from outside.
TEST_F(GameRun, HeldInCloseTheMouseLooksUpAndDownAsFarAsAskedAndTheEyeStaysOutOfHimAndTheWalls)
{
    std::vector<gamerun::Job> jobs;
    for (const long scale : {1L, 4L})
    {
        const fs::path folder = Copy("held-" + std::to_string(scale));
        ASSERT_TRUE(AddToLevelScript(folder, HeldScript(scale)));
        jobs.push_back({folder.string(), HeldDrive(folder, scale), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    const std::vector<int> moves = HeldMoves();
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const long scale = r == 0 ? 1 : 4;
        SCOPED_TRACE(scale == 1 ? "at the drives' step" : "at 1/60 s");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(results[r].exitCode, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const std::string name = fs::path(jobs[r].folder).filename().string();
        std::map<long, ViewFrame> frames;
        for (const ViewFrame& f : ViewFrames(gamerun::ReadFile((gRoot / (name + ".frame-trace")).string())))
            frames[f.since] = f;
        ASSERT_GT(frames.size(), size_t(kHeldStart * scale)) << "the stage was not traced";
        // A move of 40 counts in the open, standing and aiming.
        const float standing = -PitchMoved(frames, 55 * scale) / 40.0f;
        const float aiming = -PitchMoved(frames, 98 * scale) / 40.0f;
        EXPECT_NEAR(PitchMoved(frames, 56 * scale), 40.0f * standing, 0.05f);
        EXPECT_NEAR(PitchMoved(frames, 99 * scale), 40.0f * aiming, 0.05f);
        ASSERT_GT(standing, 0.05f);
        ASSERT_GT(aiming, 0.01f);
        for (size_t k = 0; k < std::size(kHeldSpots); ++k)
        {
            const HeldSpot& spot = kHeldSpots[k];
            SCOPED_TRACE(spot.what);
            const long placed = (kHeldStart + long(k) * kHeldFrames) * scale;
            std::string faults;
            long judged = 0;
            for (long f = placed + 2 * scale; f < placed + kHeldFrames * scale; ++f)
            {
                const auto it = frames.find(f);
                if (it == frames.end())
                    continue;
                const ViewFrame& v = it->second;
                ASSERT_LT(std::hypot(v.at[0] - spot.x, v.at[2] - spot.z), 20.0f) << "+" << f << ": not at the spot";
                ++judged;
                if (const std::string inside = EyeInside(v); !inside.empty() && faults.size() < 2000)
                    faults += "+" + std::to_string(f) + ": the eye at " + std::to_string(v.eye[0]) + " " +
                              std::to_string(v.eye[1]) + " " + std::to_string(v.eye[2]) + " is in " + inside + "\n";
            }
            EXPECT_GT(judged, 50 * scale);
            // Looking down with his back to a wall, the frame shows him from outside: his head and his
            // shoulders' line inside the frame, his head's top no nearer the eye than a forearm.
            if (spot.wall)
            {
                long down = 0;
                std::string unseen;
                for (long f = placed + kHeldMovesFrom * scale; f < placed + kHeldFrames * scale; ++f)
                {
                    const auto it = frames.find(f);
                    if (it == frames.end() || PitchDown(it->second.look) < 49.5f)
                        continue;
                    ++down;
                    const ViewFrame& v = it->second;
                    const float head[3] = {v.head[0], v.head[1], v.head[2]};
                    const float shoulders[3] = {v.at[0], v.at[1] + 150.0f, v.at[2]};
                    const float top =
                        std::hypot(v.head[0] - v.eye[0], v.head[1] + 12.0f - v.eye[1], v.head[2] - v.eye[2]);
                    if ((!InTheFrame(v, head) || !InTheFrame(v, shoulders) || top < 35.0f) && unseen.size() < 1000)
                        unseen += "+" + std::to_string(f) + ": from the eye at " + std::to_string(v.eye[0]) + " " +
                                  std::to_string(v.eye[1]) + " " + std::to_string(v.eye[2]) + " his head's top " +
                                  std::to_string(top) + " away" + (InTheFrame(v, head) ? "" : ", his head unseen") +
                                  (InTheFrame(v, shoulders) ? "" : ", his shoulders unseen") + "\n";
                }
                EXPECT_GT(down, 0) << "never looked down";
                EXPECT_EQ(unseen, "");
            }
            const float rate = spot.aim ? aiming : standing;
            for (size_t i = 0; i < moves.size(); ++i)
            {
                const long at = placed + (kHeldMovesFrom + long(i)) * scale;
                const float asked = float(moves[i]) * rate;
                const float moved = PitchMoved(frames, at);
                const float after = PitchDown(frames[at].look);
                char text[200];
                std::snprintf(text, sizeof text, "+%ld: %d counts asked %.1f degrees, the view moved %.1f to %.1f\n",
                              at, moves[i], double(asked), double(moved), double(after));
                if (std::fabs(moved - asked) <= std::fmax(0.5f, 0.05f * std::fabs(asked)))
                    continue;
                if (asked > 0.0f ? moved < 0.0f || after < 49.5f
                                 : moved > 0.01f || moved < asked || after > 0.01f ||
                                       (i + 1 < moves.size() && moves[i + 1] < 0 &&
                                        std::fabs(PitchMoved(frames, at + scale)) > 0.5f))
                    faults += text;
            }
            EXPECT_EQ(faults, "");
        }
    }
    for (const gamerun::Job& job : jobs)
        fs::remove_all(job.folder);
}

/// A stance changed where the camera is held in close: he is put at a spot facing a way (the view
/// looks north, +z, as the opening shot left it), crouches at a frame after it and, with a key,
/// walks crouched; the state a frame of it must reach.
struct StanceSpot
{
    const char* what;
    float x, y, z, fx, fz;
    long crouch, standUp; ///< frames after he is put there (0: never)
    const char* key;      ///< held from kStanceWalk for kStanceWalkFrames
    int reached;
    long control = 0; ///< frames after he is put there that a script takes him over (0: never)
};
const StanceSpot kStanceSpots[] = {
    {"his back to the yard's south wall, crouching and standing up", 0.0f, 0.0f, -1140.0f, 0.0f, 1.0f, 20, 45, nullptr,
     3},
    // A pushes +x with the view north: on to the ladder's top, which takes him down on to it.
    {"crouch-walked from the roof on to the ladder's top", 330.0f, 370.0f, 480.0f, 1.0f, 0.0f, 2, 0, "VK_A", 224},
    {"crouched east of the building, then under a script's control", 700.0f, 0.0f, 480.0f, 0.0f, 1.0f, 2, 0, nullptr, 0,
     30},
};
/// A guard watching the ladder from the east, who sees upright men only.
const char kUprightWatch[] = "\n"
                             "def _watch_still(*args):\n"
                             "    pass\n"
                             "_watch_place = _stance_place\n"
                             "def _stance_place(*args):\n"
                             "    _watch_place(*args)\n"
                             "    if skills.DoesActorSeesActor(guards[0], hero):\n"
                             "        print('SEES %d' % _stance_frames[0])\n"
                             "_watch_begin = begin\n"
                             "def begin(*args):\n"
                             "    _watch_begin(*args)\n"
                             "    g = guards[0]\n"
                             "    g.walk = _watch_still\n"
                             "    skills.PnjMAPSetState(g, map_states.Stand)\n"
                             "    scenaric.SetPosition(g, vertex(1000.0, 0.0, 480.0))\n"
                             "    scenaric.SetOrientation(g, vertex(-1.0, 0.0, 0.0))\n"
                             "    for band in range(4):\n"
                             "        for light in range(4):\n"
                             "            scenaric.SetActorVisibilityDistance(g, band, light, (1e4, 1e4, 1e4, 0.0, 0.0))\n";
constexpr long kStanceStart = 70, kStanceFrames = 70, kStanceWalk = 8, kStanceWalkFrames = 26;

std::string StanceDrive(const fs::path& folder, long scale)
{
    const std::string name = folder.filename().string();
    const auto at = [scale](long frames) { return "on 6 +" + std::to_string(frames * scale) + " "; };
    std::string drive = std::string("step ") + (scale == 1 ? "2500000" : "166667") + "\nbound " +
                        std::to_string((scale == 1 ? 260 : 760) +
                                       (kStanceStart + long(std::size(kStanceSpots)) * kStanceFrames) * scale) +
                        "\ntrace " + (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
                        (folder.parent_path() / (name + ".frame-trace")).string() + "\n" +
                        (scale == 1 ? kKeysToTheStage : kKeysToTheStageAtFrameStep) + "on 6 +2 command God\n";
    for (size_t k = 0; k < std::size(kStanceSpots); ++k)
    {
        const StanceSpot& spot = kStanceSpots[k];
        const long placed = kStanceStart + long(k) * kStanceFrames;
        drive += at(placed + spot.crouch) + "key VK_C\n";
        if (spot.standUp)
            drive += at(placed + spot.standUp) + "key VK_C\n";
        if (spot.control)
            drive += at(placed + spot.control) + "command SetHeroControl 0 0\n" + at(placed + kStanceFrames - 4) +
                     "command SetHeroControl 0 1\n";
        if (spot.key)
            drive +=
                at(placed + kStanceWalk) + "hold " + spot.key + " " + std::to_string(kStanceWalkFrames * scale) + "\n";
    }
    return drive;
}

// A stance changed where the camera is held in close, at the drives' step and at 1/60 s: with his
// back to the yard's south wall he crouches (his head comes down over frames after the crouch
// begins) and stands up; crouch-walked from the roof on to the ladder's top, he is taken down on to
// it standing; crouched in the open, a script takes him over and stands him up. Every frame the eye
// is outside his figure as drawn (up to his drawn head's top) and the level's solids, and a guard
// who sees upright men only sees him whenever he is drawn upright.
TEST_F(GameRun, ACrouchAtAWallOrOnToALaddersTopOrUnderAScriptIsShownAndSeenAsDrawn)
{
    std::vector<gamerun::Job> jobs;
    for (const long scale : {1L, 4L})
    {
        const fs::path folder = Copy("stance-" + std::to_string(scale));
        std::string spots = "\n_stance_spots = {";
        for (size_t k = 0; k < std::size(kStanceSpots); ++k)
        {
            const StanceSpot& s = kStanceSpots[k];
            char spot[160];
            std::snprintf(spot, sizeof spot, "%ld: (%.1f, %.1f, %.1f, %.1f, %.1f), ",
                          (kStanceStart + long(k) * kStanceFrames) * scale, double(s.x), double(s.y), double(s.z),
                          double(s.fx), double(s.fz));
            spots += spot;
        }
        ASSERT_TRUE(AddToLevelScript(folder, PlacingScript("stance", spots) + kUprightWatch));
        jobs.push_back({folder.string(), StanceDrive(folder, scale), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    static const std::regex stateLine(R"(^frame \d+ entry 1 \+(\d+) .*\| hero Hero at .*? state (\d+) )");
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const long scale = r == 0 ? 1 : 4;
        SCOPED_TRACE(scale == 1 ? "at the drives' step" : "at 1/60 s");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(results[r].exitCode, 0) << results[r].err;
        const std::string name = fs::path(jobs[r].folder).filename().string();
        const std::string trace = gamerun::ReadFile((gRoot / (name + ".frame-trace")).string());
        std::map<long, int> states;
        std::istringstream in(trace);
        for (std::string text; std::getline(in, text);)
            if (std::smatch m; std::regex_search(text, m, stateLine))
                states[std::stol(m[1])] = std::stoi(m[2]);
        std::map<long, ViewFrame> frames;
        for (const ViewFrame& f : ViewFrames(trace))
            frames[f.since] = f;
        std::set<long> seen;
        static const std::regex seenLine(R"(^SEES (\d+)$)");
        std::istringstream out(results[r].out);
        for (std::string text; std::getline(out, text);)
            if (std::smatch m; std::regex_search(text, m, seenLine))
                seen.insert(std::stol(m[1]));
        for (size_t k = 0; k < std::size(kStanceSpots); ++k)
        {
            const StanceSpot& spot = kStanceSpots[k];
            SCOPED_TRACE(spot.what);
            const long placed = (kStanceStart + long(k) * kStanceFrames) * scale;
            std::string faults;
            long judged = 0;
            bool reached = false;
            // The watching guard sees upright men only: never him crouched, always him on the
            // rungs or stood up by the script, whatever gait or stance he came from.
            long crouched = 0, crouchedSeen = 0, upright = 0, uprightSeen = 0;
            for (long f = placed + 2 * scale; f < placed + kStanceFrames * scale; ++f)
            {
                const auto it = frames.find(f);
                if (it == frames.end())
                    continue;
                ++judged;
                reached = reached || states[f] == spot.reached;
                // The sight is polled by the level script before his state's frame: the frame
                // after a change is the first judged.
                const auto isCrouched = [&](long g) { return states[g] == 3 || states[g] == 4; };
                const auto isUpright = [&](long g) { return states[g] == 0 || states[g] >= 160; };
                if (isCrouched(f) && isCrouched(f - 1))
                    ++crouched, crouchedSeen += long(seen.count(f));
                if (isUpright(f) && isUpright(f - 1))
                    ++upright, uprightSeen += long(seen.count(f));
                const ViewFrame& v = it->second;
                if (const std::string inside = EyeInside(v); !inside.empty() && faults.size() < 2000)
                    faults += "+" + std::to_string(f) + " state " + std::to_string(states[f]) + ": the eye at " +
                              std::to_string(v.eye[0]) + " " + std::to_string(v.eye[1]) + " " +
                              std::to_string(v.eye[2]) + " is in " + inside + " (he stands at " +
                              std::to_string(v.at[0]) + " " + std::to_string(v.at[1]) + " " + std::to_string(v.at[2]) +
                              ", his head drawn at " + std::to_string(v.head[1]) + ")\n";
            }
            EXPECT_GT(judged, 60 * scale);
            EXPECT_TRUE(reached) << "never in state " << spot.reached;
            EXPECT_EQ(faults, "");
            EXPECT_EQ(crouchedSeen, 0) << "seen crouched";
            if (k > 0)
            {
                EXPECT_GT(crouched, 0);
                EXPECT_GT(upright, 10 * scale);
                EXPECT_EQ(uprightSeen, upright) << "taken for a crouched man";
            }
        }
    }
    for (const gamerun::Job& job : jobs)
        fs::remove_all(job.folder);
}

/// A place a level-script timer puts him at, facing a way; the view turned there by the mouse's
/// counts (right, from the last spot's). Held aimed there, the view turned on by swing counts while
/// aimed (kFacingSwing frames after he is put there); with a key, it is held as well from the frame
/// the aim starts, pushing him the way (px, pz), and the aim let go halfway while it is held on.
struct FacingSpot
{
    const char* what;
    float x, z, fx, fz;
    int turn, swing;
    const char* key;
    float px, pz;
};
// Aimed, his head hangs 50 ahead of his feet a quarter turn from the view: north of him with the
// view west, south with the view east.
const FacingSpot kFacingSpots[] = {
    {"facing the shut door's leaf, touching it", 0.0f, 169.5f, 0.0f, 1.0f, 153, 0, nullptr, 0.0f, 0.0f},
    {"facing the yard's south wall, touching it", 0.0f, -1144.5f, 0.0f, -1.0f, 306, 0, nullptr, 0.0f, 0.0f},
    {"facing the yard's west wall 30 degrees off it, touching it", -1144.5f, -400.0f, -0.866f, -0.5f, -102, 0, nullptr,
     0.0f, 0.0f},
    {"aimed along the yard's south wall, touching it, turning to face it", 0.0f, -1144.5f, 0.0f, 1.0f, 255, -1800,
     nullptr, 0.0f, 0.0f},
    {"stepping at the yard's south wall the way his head hangs, aimed and then not", 0.0f, -1050.0f, 1.0f, 0.0f, 0, 0,
     "VK_A", 0.0f, -1.0f},
    {"walking at the yard's east wall, aimed and then not", 1100.0f, -400.0f, 1.0f, 0.0f, 0, 0, "VK_W", 1.0f, 0.0f},
    {"backing along the yard's south wall, the view east, his head over it as the aim comes up", 0.0f, -1144.5f, 0.0f,
     -1.0f, 0, 0, "VK_S", -1.0f, 0.0f},
};
/// Frames after he is put at a spot that the view swings while aimed, and the frames it takes (the
/// swing's counts spread evenly over them).
constexpr long kFacingSwing = 14, kFacingSwingFrames = 12;
/// Drive frames before the first spot, and each spot's.
constexpr long kFacingStart = 70, kFacingFrames = 45;
/// The most he stands back in a second (a run).
constexpr float kStandBackPace = 300.0f;

/// The run at `scale` frames to a drive frame (1 at the drives' step, 4 at 1/60 s).
std::string FacingDrive(const fs::path& folder, long scale)
{
    const std::string name = folder.filename().string();
    const auto at = [scale](long frames) { return "on 6 +" + std::to_string(frames * scale) + " "; };
    std::string drive = std::string("step ") + (scale == 1 ? "2500000" : "166667") + "\nbound " +
                        std::to_string((scale == 1 ? 260 : 760) +
                                       (kFacingStart + long(std::size(kFacingSpots)) * kFacingFrames) * scale) +
                        "\nundrawn\nframetrace " + (folder.parent_path() / (name + ".frame-trace")).string() + "\n" +
                        (scale == 1 ? kKeysToTheStage : kKeysToTheStageAtFrameStep) + "on 6 +2 command God\n";
    for (size_t k = 0; k < std::size(kFacingSpots); ++k)
    {
        const FacingSpot& spot = kFacingSpots[k];
        const long placed = kFacingStart + long(k) * kFacingFrames;
        if (spot.turn != 0)
            drive += at(placed + 1) + "mouse " + std::to_string(spot.turn) + " 0\n";
        const long aimed = spot.key ? kFacingFrames / 2 : kFacingFrames - 4;
        drive += at(placed + 2) + "hold VK_RBUTTON " + std::to_string(aimed * scale) + "\n";
        for (long i = 0; spot.swing != 0 && i < kFacingSwingFrames * scale; ++i)
            drive += "on 6 +" + std::to_string((placed + kFacingSwing) * scale + i) + " mouse " +
                     std::to_string(spot.swing / (kFacingSwingFrames * scale)) + " 0\n";
        if (spot.key)
            drive += at(placed + 2) + "hold " + spot.key + " " + std::to_string((kFacingFrames - 4) * scale) + "\n";
    }
    return drive;
}

/// Taken on to the level script: the guards neither see nor hear him, and a timer of every frame
/// puts him at each spot in turn at its frame.
std::string FacingScript(long scale)
{
    std::string spots = "\n_facing_spots = {";
    for (size_t k = 0; k < std::size(kFacingSpots); ++k)
    {
        const FacingSpot& s = kFacingSpots[k];
        char spot[160];
        std::snprintf(spot, sizeof spot, "%ld: (%.1f, 0.0, %.1f, %.3f, %.3f), ",
                      (kFacingStart + long(k) * kFacingFrames) * scale, double(s.x), double(s.z), double(s.fx),
                      double(s.fz));
        spots += spot;
    }
    return PlacingScript("facing", spots);
}

// Raising the rifle facing a wall or the shut door's leaf, his body touching it, at the drives'
// step and at 1/60 s: the head, drawn ahead of his feet in the aiming stance, comes out of the
// solid within a moment and stays out; he stands back as far as the stance needs, no faster than a run,
// on the ground he stood on, never a jump. Walking at a wall, aimed and then not, W held: he goes
// on to the wall and stays there, never back against the push.
TEST_F(GameRun, AimingFacingAWallOrTheDoorsLeafHeStandsBackAndHisHeadStaysOutOfIt)
{
    std::vector<gamerun::Job> jobs;
    for (const long scale : {1L, 4L})
    {
        const fs::path folder = Copy("facing-" + std::to_string(scale));
        ASSERT_TRUE(AddToLevelScript(folder, FacingScript(scale)));
        jobs.push_back({folder.string(), FacingDrive(folder, scale), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    std::vector<LevelSolid> solids = LevelSolids();
    LevelSolid leaf = solids.front();
    leaf.what = "the door's leaf";
    const float low[3] = {kLevelDoorHinge[0], 0.0f, kLevelDoorHinge[2] - kLevelDoorThickness * 0.5f};
    const float high[3] = {kLevelDoorHinge[0] + kLevelDoorWidth, kLevelDoorHeight,
                           kLevelDoorHinge[2] + kLevelDoorThickness * 0.5f};
    std::copy(low, low + 3, leaf.low);
    std::copy(high, high + 3, leaf.high);
    solids.push_back(leaf);
    // The head's bone kept this far from every face: the head's own size round it.
    constexpr float kHeadSize = 8.0f;
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const long scale = r == 0 ? 1 : 4;
        SCOPED_TRACE(scale == 1 ? "at the drives' step" : "at 1/60 s");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(results[r].exitCode, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const fs::path folder = jobs[r].folder;
        std::map<long, ViewFrame> frames;
        for (const ViewFrame& f : ViewFrames(
                 gamerun::ReadFile((folder.parent_path() / (folder.filename().string() + ".frame-trace")).string())))
            frames[f.since] = f;
        // A frame's time is a fifteenth of a second at the drives' step.
        const float pace = kStandBackPace / float(15 * scale) + 0.5f;
        for (size_t k = 0; k < std::size(kFacingSpots); ++k)
        {
            const FacingSpot& spot = kFacingSpots[k];
            SCOPED_TRACE(spot.what);
            const long placed = (kFacingStart + long(k) * kFacingFrames) * scale;
            // The stance comes up and he steps back out of it within 0.4 s.
            const long settled = placed + ((spot.swing ? kFacingSwing + kFacingSwingFrames : 2) + 6) * scale;
            std::string faults;
            long judged = 0;
            float farthest = 0.0f, reach = 0.0f;
            for (long f = placed + 2 * scale; f < placed + (kFacingFrames - 2) * scale; ++f)
            {
                const auto it = frames.find(f), before = frames.find(f - 1);
                if (it == frames.end() || before == frames.end())
                    continue;
                const ViewFrame& v = it->second;
                ++judged;
                EXPECT_NEAR(v.at[1], 0.0f, 0.01f) << "+" << f << ": off the ground";
                const float moved = std::hypot(v.at[0] - before->second.at[0], v.at[2] - before->second.at[2]);
                // His own step and his standing back together: never farther than a run goes.
                EXPECT_LT(moved, pace) << "+" << f << ": faster than a run";
                if (spot.key)
                {
                    // Along the push, toward the wall: as far as he has gone, never back from it.
                    const float gone = (v.at[0] - spot.x) * spot.px + (v.at[2] - spot.z) * spot.pz;
                    farthest = std::max(farthest, gone);
                    EXPECT_GT(gone, farthest - 0.5f) << "+" << f << ": back against the push";
                    continue;
                }
                farthest = std::max(farthest, std::hypot(v.at[0] - spot.x, v.at[2] - spot.z));
                reach = std::max(reach, std::hypot(v.head[0] - v.at[0], v.head[2] - v.at[2]));
                for (const LevelSolid& s : solids)
                {
                    bool inside = true;
                    for (int i = 0; i < 3; ++i)
                        inside = inside && v.head[i] > s.low[i] - kHeadSize && v.head[i] < s.high[i] + kHeadSize;
                    if (inside && f >= settled && faults.size() < 2000)
                        faults += "+" + std::to_string(f) + ": his head at " + std::to_string(v.head[0]) + " " +
                                  std::to_string(v.head[1]) + " " + std::to_string(v.head[2]) + " is in " + s.what +
                                  "\n";
                }
            }
            EXPECT_GT(judged, 30 * scale);
            if (spot.key)
            {
                // He went his way: to the wall and on to its face, or along it.
                EXPECT_GT(farthest, 40.0f);
                continue;
            }
            EXPECT_EQ(faults, "");
            // The stance reaches his head past his body: he stood back, and no farther than it needs.
            EXPECT_GT(reach, 40.0f);
            EXPECT_LT(farthest, reach + kHeadSize - 35.0f + 5.0f);
        }
        fs::remove_all(folder);
    }
}

/// One "aim" line of the trace.
struct AimLine
{
    long frame = 0;
    float muzzle[3] = {}, along[3] = {}, meets[3] = {}, screen[2] = {}, cross[2] = {}, shot[3] = {};
    float bend = 0, look = 0;
    bool met = false, onScreen = false, clear = false, crossShown = false;
    std::string text;
};

std::vector<AimLine> AimLines(const std::string& trace)
{
    std::vector<AimLine> lines;
    for (const std::string& text : Lines(trace, "aim frame "))
    {
        AimLine a;
        a.text = text;
        std::istringstream in(text);
        std::string word;
        in >> word >> word >> a.frame;
        while (in >> word)
            if (word == "muzzle")
                in >> a.muzzle[0] >> a.muzzle[1] >> a.muzzle[2];
            else if (word == "along")
                in >> a.along[0] >> a.along[1] >> a.along[2];
            else if (word == "meets")
            {
                std::string first;
                in >> first;
                if (first != "none")
                {
                    a.met = true;
                    a.meets[0] = std::stof(first);
                    in >> a.meets[1] >> a.meets[2];
                }
            }
            else if (word == "screen")
            {
                std::string first;
                in >> first;
                if (first != "off")
                {
                    a.onScreen = true;
                    a.screen[0] = std::stof(first);
                    in >> a.screen[1];
                }
            }
            else if (word == "cross")
            {
                std::string first;
                in >> first;
                if (first != "none")
                {
                    a.crossShown = true;
                    a.cross[0] = std::stof(first);
                    in >> a.cross[1];
                }
            }
            else if (word == "sight")
            {
                in >> word;
                a.clear = word == "clear";
            }
            else if (word == "shot")
                in >> a.shot[0] >> a.shot[1] >> a.shot[2];
            else if (word == "bend")
                in >> a.bend;
            else if (word == "look")
                in >> a.look;
        lines.push_back(a);
    }
    return lines;
}

/// The hero's state and the name of what he holds, by frame, from the trace's "hero" lines.
std::map<long, std::pair<int, std::string>> HeroStates(const std::string& trace)
{
    std::map<long, std::pair<int, std::string>> states;
    for (const std::string& text : Lines(trace, "hero frame "))
    {
        long frame = 0;
        int state = 0;
        char item[64] = {};
        if (std::sscanf(text.c_str(), "hero frame %ld state %d hit_points %*d of %*d item %63s", &frame, &state,
                        item) == 3)
            states[frame] = {state, item};
    }
    return states;
}

/// True when the point stands in the 640 x 480 frame.
bool InFrame(bool onScreen, const float (&screen)[2])
{
    return onScreen && screen[0] >= 0.0f && screen[0] <= 640.0f && screen[1] >= 0.0f && screen[1] <= 480.0f;
}

/// What the aim of one trace line fails of the rule, or "": the gun's line meets the level with
/// that point in the 640 x 480 frame, seen from the camera, the cross-hair within 4 pixels of it.
/// Where the point is off the frame (a guard close before the gun, under the zoomed frame) no
/// place would show it, and no cross-hair is drawn.
std::string AimFault(const AimLine& a)
{
    if (!a.met)
        return "the gun's line meets nothing";
    if (!InFrame(a.onScreen, a.screen))
        return a.crossShown ? "the point the gun's line meets is off the frame, and the cross-hair drawn" : "";
    if (!a.crossShown)
        return "no cross-hair where the gun's line meets the level in the frame";
    if (!a.clear)
        return "the point the gun's line meets is hidden from the camera";
    if (std::hypot(a.screen[0] - a.cross[0], a.screen[1] - a.cross[1]) > 4.0f)
        return "the cross-hair stands " +
               std::to_string(int(std::hypot(a.screen[0] - a.cross[0], a.screen[1] - a.cross[1]))) +
               " pixels from where the gun's line meets the level";
    return "";
}

/// A corner of the yard: its signs in x and z (the walls' faces at 1180).
struct Corner
{
    const char* name;
    int x, z;
};

/// Into the corner, then crouched and aiming: the south corners backed up to the south wall (S
/// held) and along it (A or D), the north ones along the side wall (A or D) and up it (W), the
/// camera then turned round by the mouse (half a turn, as far at either frame step) to look back
/// out of the corner, so that in each the camera's way back from him runs into the corner's
/// walls. Then C crouches and the right button aims, and the mouse turns the aim in steps (as far
/// at either frame step: zoomed, each turn is spent in one frame) round towards the corner, so
/// that it faces the walls from point-blank range with the camera's way back free. Each stage
/// frame of the drive's step is `scale` frames here; the actors' trace runs every few frames
/// while he crouches and aims.
std::string CornerDrive(const fs::path& folder, const Corner& corner, int scale)
{
    const std::string name = folder.filename().string();
    const auto at = [scale](int frames) { return " +" + std::to_string(frames * scale) + " "; };
    std::string drive = std::string("step ") + (scale == 1 ? "2500000" : "166667") + "\nbound " +
                        std::to_string(scale == 1 ? 710 : 700 + 490 * scale) + "\ntrace " +
                        (folder.parent_path() / (name + ".trace")).string() + "\nframes " +
                        (folder.parent_path() / (name + "-frames")).string() + "\n" +
                        (scale == 1 ? kKeysToTheStage : kKeysToTheStageAtFrameStep) + "on 6 +2 command God\n";
    // The camera looks up the yard (+z), where -x is the screen's right.
    const std::string side = corner.x < 0 ? "VK_D" : "VK_A";
    if (corner.z < 0)
        drive += "on 6" + at(50) + "hold VK_S " + std::to_string(80 * scale) + "\non 6" + at(130) + "hold " + side +
                 " " + std::to_string(100 * scale) + "\n";
    else
        drive += "on 6" + at(50) + "hold " + side + " " + std::to_string(70 * scale) + "\non 6" + at(120) +
                 "hold VK_W " + std::to_string(110 * scale) + "\non 6" + at(235) + "mouse 306 0\n";
    drive += "on 6" + at(250) + "save stand\non 6" + at(250) + "actors\non 6" + at(252) + "key VK_C\non 6" + at(256) +
             "hold VK_RBUTTON " + std::to_string(230 * scale) + "\non 6" + at(280) + "save crouch-aim\n";
    // Towards the corner: left in the south-west and north-east corners, right in the others.
    const int counts = 300 * corner.x * corner.z;
    for (int turn = 0; turn < 16; ++turn)
        drive += "on 6" + at(315 + 10 * turn) + "mouse " + std::to_string(counts) + " 0\n";
    drive += "on 6" + at(405) + "save turn-corner\non 6" + at(475) + "save turned\n";
    for (int after = 280; after <= 475; after += 5)
        drive += "on 6" + at(after) + "actors\non 6" + at(after) + "aim\n";
    // A shot now and then as he aims.
    for (int shot = 300; shot <= 460; shot += 40)
        drive += "on 6" + at(shot) + "hold VK_LBUTTON 1\n";
    return drive;
}

/// A saved frame of a run, kept among the build's frames to be looked at; empty when not read.
std::vector<uint32_t> KeepFrame(const fs::path& png)
{
    int width = 0, height = 0;
    std::vector<uint32_t> frame = ReadPng(png, &width, &height);
    if (frame.size() != size_t(640 * 480))
        return {};
    framecheck::SavePng("e2e_" + png.parent_path().filename().string() + "_" + png.stem().string(), width, height,
                        frame);
    return frame;
}

/// The clear colour below the yard's walls and ground in the frame: under the head-up display's
/// panels, a clear pixel below one that is not, in a column (the sky lies above the walls). The
/// frame is kept among the build's frames.
std::string BeyondTheLevel(const fs::path& png)
{
    const std::vector<uint32_t> frame = KeepFrame(png);
    if (frame.empty())
        return png.string() + " not read";
    const int width = 640, height = 480;
    int beyond = 0;
    for (int x = 0; x < width; ++x)
    {
        bool below = false;
        for (int y = 130; y < height; ++y)
        {
            const bool clear = frame[size_t(y * width + x)] == 0xFF000000u;
            below = below || !clear;
            beyond += below && clear;
        }
    }
    return beyond == 0 ? "" : std::to_string(beyond) + " pixels of the clear colour below the level in " + png.string();
}

// In each corner of the yard, standing, the camera held in by the corner's walls comes in over the
// hero with its line to his chest free. Crouched and aiming, and while the aim turns
// round to the corner until it faces the walls at point-blank range, the camera keeps the line
// he aims along (it looks the way he aims), and the cross-hair stands within 4 pixels of where
// his gun's line meets the level, that point in the frame and seen from the camera. Standing,
// the frame never looks over a wall's top at what lies beyond the level. At the drives' step and
// at the real frame step.
TEST_F(GameRun, InTheYardsCornersTheCameraSeesTheHeroStandingAndKeepsTheAimsLineCrouchedAndAiming)
{
    const Corner corners[] = {{"sw", -1, -1}, {"se", 1, -1}, {"nw", -1, 1}, {"ne", 1, 1}};
    std::vector<gamerun::Job> jobs;
    std::vector<std::pair<const Corner*, int>> runs;
    for (const int scale : {1, 4})
        for (const Corner& corner : corners)
        {
            const fs::path folder = Copy(std::string("corner-") + corner.name + "-" + std::to_string(scale));
            jobs.push_back({folder.string(), CornerDrive(folder, corner, scale), ""});
            runs.emplace_back(&corner, scale);
        }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const Corner& corner = *runs[i].first;
        const int scale = runs[i].second;
        SCOPED_TRACE(std::string(corner.name) + (scale == 1 ? " at the drives' step" : " at 1/60 s"));
        const gamerun::Result& run = results[i];
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        const fs::path folder = jobs[i].folder;
        const std::string name = folder.filename().string();
        const std::string trace = gamerun::ReadFile((gRoot / (name + ".trace")).string());
        std::vector<ActorLine> hero;
        for (const ActorLine& a : ActorLines(trace))
            if (a.name == "Hero")
                hero.push_back(a);
        ASSERT_EQ(hero.size(), 41u) << trace;
        for (const ActorLine& a : hero)
        {
            SCOPED_TRACE(a.frame);
            // In the corner, within his reach of both walls' faces.
            EXPECT_GT(a.at[0] * float(corner.x), 1050.0f);
            EXPECT_GT(a.at[2] * float(corner.z), 1050.0f);
        }
        // Standing: seen from over him, no wall between.
        const ActorLine& standing = hero.front();
        EXPECT_TRUE(standing.state == 1 || standing.state == 2) << standing.state;
        EXPECT_TRUE(standing.sight) << "a wall between the camera and the hero";
        // Crouched and aiming from the second line on: the aim's line kept, the cross-hair where the
        // gun's line meets the level.
        for (size_t j = 1; j < hero.size(); ++j)
            EXPECT_EQ(hero[j].state, 11) << hero[j].frame;
        const std::vector<AimLine> aims = AimLines(trace);
        ASSERT_EQ(aims.size(), 40u) << trace;
        for (const AimLine& a : aims)
        {
            SCOPED_TRACE(a.frame);
            EXPECT_EQ(AimFault(a), "") << a.text;
            EXPECT_NEAR(a.look, a.bend, 0.01f) << "the camera looks away from the aim\n" << a.text;
        }
        // Risen over him standing it never looks over a wall; aiming it stays at his height.
        EXPECT_EQ(BeyondTheLevel(gRoot / (name + "-frames") / "stand.png"), "");
        for (const char* frame : {"crouch-aim", "turn-corner", "turned"})
            EXPECT_FALSE(KeepFrame(gRoot / (name + "-frames") / (std::string(frame) + ".png")).empty()) << frame;
        fs::remove_all(folder);
    }
}

// ---- Aiming round the yard -------------------------------------------------------------------------------

/// Taken on to the level script: the hero's timer (a tick a second of game time) puts him at each
/// place of the tour, at the tick given: (x, z) of his feet.
const char kTour[] = "\n"
                     "_ticks = []\n"
                     "CLOSE = {}\n"
                     "def _tour(*args):\n"
                     "    _ticks.append(1)\n"
                     "    spot = TOUR.get(len(_ticks))\n"
                     "    if spot:\n"
                     "        scenaric.SetPosition(hero, vertex(spot[0], 0.0, spot[1]))\n"
                     "    spot = CLOSE.get(len(_ticks))\n"
                     "    if spot:\n"
                     "        scenaric.SetPosition(guards[1], vertex(spot[0], 0.0, spot[1]))\n"
                     "_tour_begin = begin\n"
                     "def begin(*args):\n"
                     "    _tour_begin(*args)\n"
                     "    scenaric.AddEventActor(hero, event.timer4, 0, _tour, 1.0)\n"
                     "# Every gun without its spread: each shot goes where its gun points.\n"
                     "_shoot_data = scenaric.SetWeaponShootData\n"
                     "def _steady(weapon, *data):\n"
                     "    data = list(data)\n"
                     "    data[6] = (0.0, 0.0)\n"
                     "    return _shoot_data(weapon, *data)\n"
                     "scenaric.SetWeaponShootData = _steady\n";

/// A place of the tour: the level script's tick (about a second of game time each) at which its
/// timer puts him there, (x, z) of his feet, and the frame saved there.
struct TourStop
{
    int tick;
    float x, z;
    const char* name;
};

// Aiming all the way (the right button held), the camera pitched a little down so that its line
// meets the level: in the open where he starts, standing and crouched; backed to the yard's south
// wall, crouched, then strafing along it; 70, 50 and 30 before the building's wall; strafing
// along it past the doorway; in the doorway; beside the building's west wall with the pistol,
// standing, crouched and walking along it; backed to the north wall (the camera turned round),
// the west wall and the east wall, crouched there. A shot at each place.
const TourStop kTourStops[] = {
    {6, 0.0f, -600.0f, "open"},
    {11, -700.0f, -1150.0f, "backed-south"},
    {17, -250.0f, 130.0f, "wall-70"},
    {19, -250.0f, 150.0f, "wall-50"},
    {21, -250.0f, 170.0f, "wall-30"},
    {23, -200.0f, 110.0f, "along-building"},
    {30, 0.0f, 180.0f, "doorway"},
    {35, -440.0f, 300.0f, "beside-building"},
    {41, 0.0f, 1150.0f, "backed-north"},
    {44, -1150.0f, -300.0f, "backed-west"},
    {47, 1150.0f, -300.0f, "backed-east"},
};
/// In the test sectors, between the open and the south wall: crouched before the wire fence west of
/// the building (shoot-through), the yard's north wall behind it; after the doorway, with the
/// pistol, behind the tank east of the building, which fires back at him from then on.
constexpr TourStop kFenceStop = {9, -900.0f, 650.0f, "fence"};
constexpr TourStop kTankStop = {33, kContentTestTankAt[0], kContentTestTankAt[1] - 700.0f, "tank"};
/// Put there with him, a guard stands close before his gun backed to the north wall: the gun's line
/// meets him under the zoomed frame's bottom edge, and the shot there strikes him.
constexpr float kCloseGuard[2] = {-45.0f, 1070.0f};
/// The real frame step's run ends here, after the doorway.
constexpr int kTourShortEnd = 33;
constexpr int kTourEnd = 51;

/// The drive of the tour, its events at ticks of the level script's timer: 16 frames apart at the
/// drives' step (where the game clock moves 1/15 s a frame), 61 at the real frame step.
std::string TourDrive(const fs::path& folder, bool drivesStep, const std::vector<TourStop>& stops)
{
    const std::string name = folder.filename().string();
    const float tick = drivesStep ? 16.0f : 61.0f;
    const int end = drivesStep ? kTourEnd : kTourShortEnd;
    std::string drive = std::string("step ") + (drivesStep ? "2500000" : "166667") + "\nbound " +
                        std::to_string(int(float(end) * tick) + (drivesStep ? 200 : 620)) + "\ntrace " +
                        (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
                        (folder.parent_path() / (name + ".frames")).string() + "\nframes " +
                        (folder.parent_path() / (name + "-frames")).string() + "\n" +
                        (drivesStep ? kKeysToTheStage : kKeysToTheStageAtFrameStep) + "on 6 +2 command God\n";
    const auto frames = [tick](float ticks) { return std::to_string(int(std::lround(ticks * tick))); };
    const auto event = [&](float at, const std::string& what) { drive += "on 6 +" + frames(at) + " " + what + "\n"; };
    const auto hold = [&](float at, float ticks, const char* key)
    { event(at, std::string("hold ") + key + " " + frames(ticks)); };
    hold(5.0f, float(end) - 5.0f, "VK_RBUTTON");
    event(5.5f, "mouse 0 60");
    // Crouched in the open and backed to the south wall, standing again for the strafe along it.
    event(8.0f, "key VK_C");
    event(13.0f, "key VK_C");
    hold(13.5f, 2.0f, "VK_A");
    // Along the building past the doorway (+x, the screen's left as the camera looks at it).
    hold(23.5f, 5.0f, "VK_A");
    if (drivesStep)
    {
        event(32.0f, "key VK_2");
        event(36.5f, "key VK_C");
        hold(37.0f, 1.5f, "VK_W");
        event(39.0f, "key VK_C");
        // Round to the south before the north wall, to the east before the west wall, to the west
        // before the east wall: a quarter turn is two moves of the mouse a frame apart (zoomed,
        // each is spent in its frame; the game takes at most about a thousand counts a frame).
        const auto turn = [&](float at, int quarters)
        {
            for (int i = 0; i < 2 * std::abs(quarters); ++i)
                drive += "on 6 +" + std::to_string(int(std::lround(at * tick)) + i) + " mouse " +
                         (quarters > 0 ? "924" : "-924") + " 0\n";
        };
        turn(40.0f, 2);
        turn(43.0f, 1);
        turn(46.0f, 2);
        event(48.5f, "key VK_C");
    }
    for (const TourStop& stop : stops)
        if (stop.tick < end)
        {
            event(float(stop.tick) + 0.8f, std::string("save ") + stop.name);
            if (stop.name == std::string(kTankStop.name))
                event(float(stop.tick) + 0.8f, "actors");
            event(float(stop.tick) + 1.0f, "hold VK_LBUTTON 1");
        }
    event(9.5f, "hold VK_LBUTTON 1");
    event(15.0f, "hold VK_LBUTTON 1");
    event(26.0f, "hold VK_LBUTTON 1");
    event(50.0f, "hold VK_LBUTTON 1");
    // The aim traced every frame of the strafes at the real frame step, else every half tick.
    const int first = int(std::lround(5.5f * tick)), last = int(std::lround((float(end) - 0.5f) * tick));
    for (int f = first; f <= last; ++f)
    {
        const bool strafing = (f >= 13.5f * tick && f <= 15.5f * tick) || (f >= 23.5f * tick && f <= 28.5f * tick);
        if ((!drivesStep && strafing) || f % int(tick / 2.0f) == 0)
            drive += "on 6 +" + std::to_string(f) + " aim\non 6 +" + std::to_string(f) + " hero\n";
    }
    return drive;
}

/// One projectile's end from the frame trace's shot record.
struct ShotLine
{
    long frame = 0; ///< the frame it ended in
    std::string shooter, what, text;
    long fired = -1;
    float from[3] = {}, ends[3] = {}, screen[2] = {}, cross[2] = {};
    bool onScreen = false, crossShown = false, clear = false;
};

/// Every shot the frame trace's lines record, in order.
std::vector<ShotLine> ShotLines(const std::string& frames)
{
    std::vector<ShotLine> shots;
    std::istringstream in(frames);
    for (std::string line; std::getline(in, line);)
    {
        long frame = 0;
        const size_t part = line.find(" | shots");
        if (part == std::string::npos || std::sscanf(line.c_str(), "frame %ld", &frame) != 1)
            continue;
        std::string rest = line.substr(part + 8);
        const size_t next = rest.find(" | ");
        if (next != std::string::npos)
            rest.resize(next);
        for (size_t at = rest.find(" shot "); at != std::string::npos;)
        {
            const size_t following = rest.find(" shot ", at + 6);
            ShotLine s;
            s.frame = frame;
            s.text = rest.substr(at + 1, following == std::string::npos ? std::string::npos : following - at - 1);
            std::istringstream words(s.text);
            std::string word, fired;
            words >> word >> s.shooter >> word >> fired;
            s.fired = fired.size() > 1 && fired[0] == '+' ? std::stol(fired.substr(1)) : -1;
            words >> word >> s.from[0] >> s.from[1] >> s.from[2] >> word >> s.ends[0] >> s.ends[1] >> s.ends[2] >>
                s.what;
            if (s.what == "world")
            {
                std::string ground, flags;
                words >> ground >> flags;
                s.what += " " + ground + " " + flags;
            }
            else if (s.what == "actor")
            {
                std::string name;
                words >> name;
                s.what += " " + name;
            }
            while (words >> word)
                if (word == "screen")
                {
                    std::string first;
                    words >> first;
                    if (first != "off" && first != "unknown")
                    {
                        s.onScreen = true;
                        s.screen[0] = std::stof(first);
                        words >> s.screen[1];
                    }
                }
                else if (word == "cross")
                {
                    std::string first;
                    words >> first;
                    if (first != "none")
                    {
                        s.crossShown = true;
                        s.cross[0] = std::stof(first);
                        words >> s.cross[1];
                    }
                }
                else if (word == "sight")
                {
                    words >> word;
                    s.clear = word == "clear";
                }
            shots.push_back(s);
            at = following;
        }
    }
    return shots;
}

/// The hero's place (his feet) in each frame the frame trace records, by its count from the
/// stage's entry (the frame a shot's record says it left in).
std::map<long, std::array<float, 3>> HeroPlaces(const std::string& frames)
{
    std::map<long, std::array<float, 3>> places;
    std::istringstream in(frames);
    for (std::string line; std::getline(in, line);)
    {
        long frame = 0;
        std::array<float, 3> at{};
        const size_t hero = line.find("| hero Hero at ");
        if (hero != std::string::npos && std::sscanf(line.c_str(), "frame %*d entry %*d +%ld", &frame) == 1 &&
            std::sscanf(line.c_str() + hero, "| hero Hero at %f %f %f", &at[0], &at[1], &at[2]) == 3)
            places[frame] = at;
    }
    return places;
}

/// What a shot of the hero's fails of the rule, or "": it ends on the level (not flying out),
/// where the frame it was fired in showed the cross-hair (within 4 pixels: no spread here), on a
/// point that frame's camera sees (the surface the cross-hair shows, not one behind it); or,
/// fired with no cross-hair drawn, it ends where that frame does not show.
std::string ShotFault(const ShotLine& s)
{
    if (s.what == "out")
        return "the shot flew out";
    if (!s.crossShown && !InFrame(s.onScreen, s.screen))
        return "";
    if (!s.onScreen || !s.crossShown)
        return "no cross-hair, or the impact off the frame, in the frame it was fired in";
    const float off = std::hypot(s.screen[0] - s.cross[0], s.screen[1] - s.cross[1]);
    if (off > 4.0f)
        return "the shot lands " + std::to_string(int(off)) + " pixels from the cross-hair";
    if (!s.clear)
        return "the shot lands on something the camera does not show there";
    return "";
}

/// The boxes a soldier's shot at the hero crouched behind them must stop at: the crates and
/// the low wall (low corner, high corner).
constexpr float kCover[][2][3] = {
    {{-300, 0, -250}, {-220, 80, -170}}, {{220, 0, -200}, {300, 80, -120}}, {{500, 0, -50}, {740, 60, -30}}};

/// True when the segment passes through the box (a slab test).
bool Crosses(const float (&from)[3], const float (&to)[3], const float (&box)[2][3])
{
    float low = 0.0f, high = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float d = to[axis] - from[axis];
        if (std::fabs(d) < 1e-6f)
        {
            if (from[axis] < box[0][axis] || from[axis] > box[1][axis])
                return false;
            continue;
        }
        float t0 = (box[0][axis] - from[axis]) / d, t1 = (box[1][axis] - from[axis]) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        low = std::max(low, t0);
        high = std::min(high, t1);
        if (low > high)
            return false;
    }
    return true;
}

TEST_F(GameRun, AimingRoundTheYardTheCrossHairStandsWhereTheShotGoesAndTheCameraLooksThere)
{
    struct Tour
    {
        const char* name;
        bool drivesStep, sectors, close;
        std::vector<TourStop> stops;
    };
    std::vector<TourStop> sectorStops(std::begin(kTourStops), std::end(kTourStops));
    sectorStops.push_back(kFenceStop);
    sectorStops.push_back(kTankStop);
    const Tour tours[] = {{"aim-tour-drive", true, false, true, {std::begin(kTourStops), std::end(kTourStops)}},
                          {"aim-tour-60", false, false, false, {std::begin(kTourStops), std::end(kTourStops)}},
                          {"aim-tour-sectors", true, true, false, sectorStops}};
    std::vector<gamerun::Job> jobs;
    for (const Tour& t : tours)
    {
        std::string tour = "TOUR = {";
        for (const TourStop& stop : t.stops)
            tour += std::to_string(stop.tick) + ": (" + std::to_string(stop.x) + ", " + std::to_string(stop.z) + "), ";
        tour += "}\n";
        const fs::path folder = Copy(t.name);
        if (t.sectors)
        {
            ASSERT_EQ(ContentWriteTestSectors(folder.string()), "");
        }
        // The guard comes with him to the north wall's stop.
        if (t.close)
            tour += "CLOSE = {" + std::to_string(kTourStops[8].tick) + ": (" + std::to_string(kCloseGuard[0]) + ", " +
                    std::to_string(kCloseGuard[1]) + ")}\n";
        ASSERT_TRUE(AddToLevelScript(folder, std::string("\n") + kTour + tour));
        jobs.push_back({folder.string(), TourDrive(folder, t.drivesStep, t.stops), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const Tour& t = tours[i];
        const bool whole = t.drivesStep;
        SCOPED_TRACE(t.name);
        const gamerun::Result& run = results[i];
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        const fs::path folder = jobs[i].folder;
        const std::string name = folder.filename().string();
        const std::string trace = gamerun::ReadFile((gRoot / (name + ".trace")).string());
        const std::vector<AimLine> aims = AimLines(trace);
        const auto states = HeroStates(trace);
        // Where he was when each line was traced, by the place nearest his shooting frame.
        std::map<std::string, int> seen;
        std::set<std::string> held;
        std::set<int> postures;
        int offFrame = 0;
        for (const AimLine& a : aims)
        {
            SCOPED_TRACE(a.frame);
            const auto state = states.find(a.frame);
            ASSERT_NE(state, states.end()) << trace;
            // Aiming standing or crouched (not between, while a weapon is changed).
            if (state->second.first != 9 && state->second.first != 11 && state->second.first != 10 &&
                state->second.first != 12)
                continue;
            EXPECT_EQ(AimFault(a), "") << a.text;
            offFrame += a.met && !InFrame(a.onScreen, a.screen);
            EXPECT_NEAR(a.look, a.bend, 0.01f) << "the camera looks away from the aim\n" << a.text;
            held.insert(state->second.second);
            postures.insert(state->second.first == 11 || state->second.first == 12 ? 3 : 0);
            for (const TourStop& stop : t.stops)
                if (std::hypot(a.muzzle[0] - stop.x, a.muzzle[2] - stop.z) < 80.0f)
                    ++seen[stop.name];
        }
        for (const TourStop& stop : t.stops)
            if (stop.tick < (whole ? kTourEnd : kTourShortEnd))
            {
                EXPECT_GE(seen[stop.name], 1) << "no aim traced at " << stop.name << "\n" << trace;
                EXPECT_FALSE(KeepFrame(gRoot / (name + "-frames") / (std::string(stop.name) + ".png")).empty())
                    << stop.name;
            }
        EXPECT_EQ(postures.size(), 2u) << "standing and crouched";
        EXPECT_EQ(held.size(), whole ? 2u : 1u) << "the rifle, and the pistol";

        // Judged by where the shots really end: every one of his lands where its frame showed the
        // cross-hair, on what the camera shows there; through the fence, beyond it.
        const std::string frames = gamerun::ReadFile((gRoot / (name + ".frames")).string());
        int mine = 0, throughFence = 0, onTank = 0, cannon = 0, machineGun = 0, onCloseGuard = 0;
        std::map<std::string, int> landedAt;
        const std::map<long, std::array<float, 3>> heroAt = HeroPlaces(frames);
        for (const ShotLine& s : ShotLines(frames))
        {
            SCOPED_TRACE(s.text);
            if (s.shooter == "TANK")
            {
                // Each of its guns fires at him (his place in the frame it fired in), not along its
                // mount; the cannon's muzzle stands on the turret, the machine gun's low on the hull.
                const auto at = heroAt.find(s.fired);
                ASSERT_NE(at, heroAt.end());
                const float way = std::atan2(s.ends[0] - s.from[0], s.ends[2] - s.from[2]);
                const float toHim = std::atan2(at->second[0] - s.from[0], at->second[2] - s.from[2]);
                EXPECT_NEAR(std::remainder(way - toHim, 6.2831853f), 0.0f, 0.05f) << "not at the hero";
                (s.from[1] > 150.0f ? cannon : machineGun) += 1;
            }
            if (s.shooter != "Hero")
            {
                // A soldier's shot that reached him never passed through the cover.
                if (s.what == "actor Hero")
                    for (const auto& box : kCover)
                    {
                        EXPECT_FALSE(Crosses(s.from, s.ends, box)) << "through the cover";
                    }
                continue;
            }
            ++mine;
            EXPECT_EQ(ShotFault(s), "");
            onCloseGuard += t.close && s.what == "actor GUARD02" && !InFrame(s.onScreen, s.screen);
            for (const TourStop& stop : t.stops)
                if (std::hypot(s.from[0] - stop.x, s.from[2] - stop.z) < 80.0f)
                    ++landedAt[stop.name];
            if (t.sectors && std::hypot(s.from[0] - kTankStop.x, s.from[2] - kTankStop.z) < 80.0f)
                onTank += s.what == "actor TANK";
            if (t.sectors && std::hypot(s.from[0] - kFenceStop.x, s.from[2] - kFenceStop.z) < 80.0f)
            {
                EXPECT_GT(s.ends[2], kContentTestFenceHigh[2]) << "the fence let the shot through";
                throughFence += s.ends[2] > kContentTestFenceHigh[2];
            }
        }
        EXPECT_GE(mine, whole ? 12 : 7) << frames.substr(0, 2000);
        if (t.close)
        {
            EXPECT_GE(offFrame, 1) << "the gun's line never met the guard close before it";
            EXPECT_GE(onCloseGuard, 1) << "no shot of his struck the guard close before the gun";
        }
        for (const TourStop& stop : t.stops)
            if (stop.tick < (whole ? kTourEnd : kTourShortEnd))
            {
                EXPECT_GE(landedAt[stop.name], 1) << "no shot of his landed from " << stop.name;
            }
        if (t.sectors)
        {
            EXPECT_GE(throughFence, 1);
            EXPECT_GE(onTank, 1) << "his shot at the tank";
            EXPECT_GE(cannon, 1) << "the tank's cannon";
            EXPECT_GE(machineGun, 1) << "the tank's machine gun";
            // Behind the tank, the frame shows it standing on its tracks on the ground (its
            // lowest vertex on the ground under it) and its hull's back, in the frame's middle, in
            // the hull's colour under the light field.
            const std::vector<std::string> saved = Lines(trace, "saved tank frame ");
            ASSERT_EQ(saved.size(), 1u) << trace;
            const std::vector<ActorLine> actors = ActorLines(trace);
            const ActorLine* tank = Find(actors, "TANK", std::stol(saved[0].substr(17)));
            ASSERT_TRUE(tank && tank->onGround && tank->inView) << trace;
            EXPECT_NEAR(tank->feet, tank->ground, 0.5f) << "the tank's tracks off the ground";
            int width = 0, height = 0;
            const std::vector<uint32_t> actual = ReadPng(gRoot / (name + "-frames") / "tank.png", &width, &height);
            ASSERT_EQ(actual.size(), size_t(640 * 480));
            const int cx = int(tank->screen[0]), cy = int(tank->screen[1]);
            ASSERT_TRUE(cx >= 2 && cx < width - 2 && cy >= 2 && cy < height - 2) << cx << " " << cy;
            std::vector<uint32_t> expected = actual;
            for (int y = cy - 2; y <= cy + 2; ++y)
                for (int x = cx - 2; x <= cx + 2; ++x)
                    expected[size_t(y * width + x)] = Jacket(kTankHullColour, tank->at);
            EXPECT_EQ(framecheck::CheckFrame("e2e_tank_hull", width, height, actual, expected, 12), "");
        }
        fs::remove_all(folder);
    }
}

// ---- Behind cover -------------------------------------------------------------------------------

/// The hero's feet behind the yard's west crate (west of it), the first guard's 1245 east of him
/// on the same line, and the point the guard fires at: the hero's hips, below the crate's top.
constexpr float kCoverHero[2] = {-345.0f, -230.0f};
constexpr float kCoverGuard[2] = {900.0f, -230.0f};
constexpr float kCoverAimHeight = 50.0f;

/// Taken on to the level script: the hero and the first guard stand where the test puts them, the
/// second guard is down from the start (no other gun in play); from the guard's 5th tick on
/// (about 5 s, the hero long crouched by then) he fires a burst every tick at the hero's hips
/// until his magazine is empty, every gun without its spread, so each round flies at that point.
std::string CoverScript()
{
    const auto point = [](float x, float y, float z)
    { return "vertex(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")"; };
    return "\n"
           "_shoot_data = scenaric.SetWeaponShootData\n"
           "def _steady(weapon, *data):\n"
           "    data = list(data)\n"
           "    data[6] = (0.0, 0.0)\n"
           "    return _shoot_data(weapon, *data)\n"
           "scenaric.SetWeaponShootData = _steady\n"
           "_volleys = []\n"
           "_near = []\n"
           "_told = []\n"
           "def _volley(*args):\n"
           "    _volleys.append(1)\n"
           "    # What the guard makes of the hero behind the crate, each second: his near-and-in-sight\n"
           "    # sensor's reports and a trigger's in-sight events since the last, his sight and his line of fire.\n"
           "    guard = guards[0]\n"
           "    fire = skills.DoesActorCanShootActor(guard, hero)\n"
           "    print('COVER tick %d near %d told %d sees %d fire %d' % (len(_volleys), len(_near), len(_told),\n"
           "          skills.DoesActorSeesActor(guard, hero), fire[0]))\n"
           "    del _near[:], _told[:]\n"
           "    scenaric.DropTrigger(scenaric.GetPosition(hero), event.dialog, 1500, 0.5, 0.9, 4, 1, 0.0)\n"
           "    if len(_volleys) >= 5:\n"
           "        skills.PnjSAPRepeatState(guards[0], sap_states.Shoot, 2)\n"
           "_cover_begin = begin\n"
           "def begin(*args):\n"
           "    _cover_begin(*args)\n"
           "    scenaric.SetPosition(hero, " +
           point(kCoverHero[0], 0.0f, kCoverHero[1]) +
           ")\n"
           "    scenaric.SetHitPoints(guards[1], 0)\n"
           "    guard = guards[0]\n"
           "    scenaric.SetPosition(guard, " +
           point(kCoverGuard[0], 0.0f, kCoverGuard[1]) +
           ")\n"
           "    # Engaged: his own sight and patrol leave him be.\n"
           "    guard.enemy = hero\n"
           "    skills.PnjSetTarget(guard, " +
           point(kCoverHero[0], kCoverAimHeight, kCoverHero[1]) +
           ", 1.0)\n"
           "    skills.PnjMAPSetState(guard, map_states.StandAim)\n"
           "    scenaric.AddEventActor(guard, event.timer2, 0, _volley, 1.0)\n"
           "    # His sight reaches over the yard whatever the light and his facing: the line alone decides.\n"
           "    for band in range(4):\n"
           "        for light in range(5):\n"
           "            scenaric.SetActorVisibilityDistance(guard, band, light, (5000.0,) * 5)\n"
           "    scenaric.AddEventActor(guard, event.distanceInColl, 1, lambda *a: _near.append(1), 1500.0)\n"
           "    scenaric.AddEventActor(guard, event.dialog, 0, lambda *a: _told.append(1), 0)\n";
}

// A guard firing at the hero crouched behind the west crate hits the crate: every round, fired
// at the part of him the crate hides, ends on the level within the crate's box, none on him, and
// his hit points stay whole. (His chest, which the guards aim at when they see him, stands above
// the crate's top crouched: the crate hides his lower half only, and the guard sees him, knows him
// near and in sight, and has a free line of fire to his chest.)
TEST_F(GameRun, AGuardFiringAtTheHeroCrouchedBehindTheWestCrateHitsTheCrate)
{
    const fs::path folder = Copy("behind-cover");
    const std::string name = folder.filename().string();
    ASSERT_TRUE(AddToLevelScript(folder, CoverScript()));
    const std::string drive = ToTheStage(folder, 340) + "frametrace " +
                              (folder.parent_path() / (name + ".frames")).string() +
                              "\non 6 +50 key VK_C\non 6 +120 save cover\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string frames = gamerun::ReadFile((gRoot / (name + ".frames")).string());
    // Crouched where he was put (state 3) whenever a round left, his hit points whole throughout.
    std::map<long, std::string> heroLine;
    std::string hurt;
    std::istringstream in(frames);
    for (std::string line; std::getline(in, line);)
    {
        long frame = 0;
        const size_t hero = line.find("| hero Hero at ");
        if (hero != std::string::npos && std::sscanf(line.c_str(), "frame %*d entry %*d +%ld", &frame) == 1)
        {
            heroLine[frame] = line.substr(hero, line.find(" | ", hero + 1) - hero);
            if (hurt.empty() && heroLine[frame].find(" hp 100 ") == std::string::npos)
                hurt = "+" + std::to_string(frame) + " " + heroLine[frame];
        }
    }
    EXPECT_EQ(hurt, "") << "his hit points fell";
    const auto& crate = kCover[0];
    int onCrate = 0;
    for (const ShotLine& s : ShotLines(frames))
    {
        SCOPED_TRACE(s.text);
        const std::string& hero = heroLine[s.fired];
        float at[3] = {};
        ASSERT_EQ(std::sscanf(hero.c_str(), "| hero Hero at %f %f %f", &at[0], &at[1], &at[2]), 3) << hero;
        EXPECT_NEAR(std::hypot(at[0] - kCoverHero[0], at[2] - kCoverHero[1]), 0.0f, 1.0f) << hero;
        EXPECT_NE(hero.find(" state 3 "), std::string::npos) << "not crouched: " << hero;
        EXPECT_EQ(s.shooter, "GUARD01");
        ASSERT_EQ(s.what.rfind("world ", 0), 0u) << "not on the level";
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_GE(s.ends[axis], crate[0][axis] - 1.0f) << "beside the crate, axis " << axis;
            EXPECT_LE(s.ends[axis], crate[1][axis] + 1.0f) << "beside the crate, axis " << axis;
        }
        // The crate's face toward the guard is hidden from the camera behind the hero: the
        // frame trace's sight line, which the cross-hair tests ask to be clear, can say so.
        EXPECT_NE(s.text.find(" sight blocked"), std::string::npos) << "the crate's far face seen from the camera";
        ++onCrate;
    }
    EXPECT_GE(onCrate, 6) << frames.substr(0, 3000);
    // The crate hides his legs, not him: every second from the second on (his chest over its top,
    // crouched or not) the guard's near-and-in-sight sensor reported him, a trigger dropped at his
    // feet told the guard in sight of it, the guard saw him and had a free line of fire to his chest.
    int ticks = 0;
    for (const std::string& line : Lines(run.out, "COVER tick "))
    {
        int tick = 0, near = 0, told = 0, sees = 0, fire = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "COVER tick %d near %d told %d sees %d fire %d", &tick, &near, &told, &sees,
                              &fire),
                  5)
            << line;
        if (tick < 2)
            continue;
        ++ticks;
        EXPECT_GT(near, 0) << "the near-and-in-sight sensor lost him: " << line;
        EXPECT_GT(told, 0) << "the in-sight trigger passed the guard over: " << line;
        EXPECT_EQ(sees, 1) << line;
        EXPECT_EQ(fire, 0) << "the crate in the line of fire to his chest: " << line;
    }
    EXPECT_GE(ticks, 8) << run.out;
    EXPECT_FALSE(KeepFrame(gRoot / (name + "-frames") / "cover.png").empty());
    fs::remove_all(folder);
}

// ---- The opening shot -------------------------------------------------------------------------------

struct Point
{
    float x, y, z;
};

Point Minus(const Point& a, const Point& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const Point& a, const Point& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Point Cross(const Point& a, const Point& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point Unit(const Point& a)
{
    const float length = std::sqrt(Dot(a, a));
    return {a.x / length, a.y / length, a.z / length};
}

Point At(const float (&p)[3])
{
    return {p[0], p[1], p[2]};
}

/// Where a point falls in the 640 x 480 frame (pixels from the top left) of a camera at the eye
/// looking at the look point, the world's up kept up: the frame's right axis is up x at and runs to
/// the screen's left, and the lens of a focal length f sees 36 / 2f to each side (widened by 4/3
/// for the screen) and 24 / 2f up and down at a distance of 1.
Point Projected(const Point& eye, const Point& look, const Point& point, float focal)
{
    const Point at = Unit(Minus(look, eye));
    const Point right = Unit(Cross({0.0f, 1.0f, 0.0f}, at));
    const Point up = Cross(at, right);
    const Point d = Minus(point, eye);
    const float depth = Dot(d, at);
    const float wide = 36.0f / (2.0f * focal) * 4.0f / 3.0f, high = 24.0f / (2.0f * focal);
    return {640.0f * (0.5f - 0.5f * Dot(d, right) / (wide * depth)),
            480.0f * (0.5f - 0.5f * Dot(d, up) / (high * depth)), depth};
}

/// The hero's line in the trace's "scene frame <frame>" block, or "".
std::string SceneHero(const std::string& trace, long frame)
{
    std::istringstream in(trace);
    bool inBlock = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("scene frame ", 0) == 0)
            inBlock = std::stol(line.substr(12)) == frame;
        else if (inBlock && line.rfind("actor Hero ", 0) == 0)
            return line;
    }
    return "";
}

/// A 5 x 5 block of the hero's jacket, lit where he starts, around the pixel; the rest of the
/// frame as it is.
std::string JacketAt(const std::string& name, const fs::path& png, float x, float y)
{
    int width = 0, height = 0;
    const std::vector<uint32_t> actual = ReadPng(png, &width, &height);
    if (actual.size() != size_t(640 * 480))
        return png.string() + " not read";
    const int cx = int(x), cy = int(y);
    if (!(cx >= 2 && cx < width - 2 && cy >= 2 && cy < height - 2))
        return "the chest is off the frame at " + std::to_string(cx) + " " + std::to_string(cy);
    std::vector<uint32_t> expected = actual;
    for (int py = cy - 2; py <= cy + 2; ++py)
        for (int px = cx - 2; px <= cx + 2; ++px)
            expected[size_t(py * width + px)] = Jacket(kHeroCloth, kLevelHeroStart);
    return framecheck::CheckFrame(name, width, height, actual, expected, 12);
}

// The stage opens on the level's camera shot: for its 3 s the hero is held (the forward key does
// nothing) while the eye comes down the level's eye spline looking along its look spline; then
// the follow camera is back behind him and the forward key walks him up the yard. The game clock
// steps 1/15 s a frame here and the shot starts on the stage's first frame, so at +15 and +30 a
// third and two thirds of it have passed: the eye and the look stand on their splines' second and
// third control points, which the splines pass through.
TEST_F(GameRun, TheOpeningShotComesDownItsSplineToTheHeroThenTheFollowCameraHasHimBack)
{
    const fs::path folder = Copy("shot");
    const std::string drive = ToTheStage(folder, 270) + "on 6 +1 scene\n"
                                                        "on 6 +15 save shot-1\n"
                                                        "on 6 +15 actors\n"
                                                        "on 6 +20 hold VK_W 12\n"
                                                        "on 6 +25 key VK_ESCAPE\n"
                                                        "on 6 +30 save shot-2\n"
                                                        "on 6 +30 actors\n"
                                                        "on 6 +30 scene\n"
                                                        "on 6 +60 save after\n"
                                                        "on 6 +60 actors\n"
                                                        "on 6 +60 scene\n"
                                                        "on 6 +62 hold VK_W 8\n"
                                                        "on 6 +75 actors\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "shot.trace").string());
    const std::vector<std::string> entries = Lines(trace, "state 6 frame ");
    ASSERT_EQ(entries.size(), 1u) << trace;
    const long stage = std::stol(entries[0].substr(entries[0].rfind(' ') + 1));
    const std::vector<ActorLine> actors = ActorLines(trace);
    const fs::path frames = gRoot / "shot-frames";
    const Point chest = {kLevelHeroStart[0], kLevelHeroStart[1] + kChestHeight, kLevelHeroStart[2]};

    // Held: his first state from the first frame, the forward key moved nothing and Escape
    // neither paused the game nor cut the shot short.
    EXPECT_NE(SceneHero(trace, stage + 1).find(" state 0"), std::string::npos) << trace;
    EXPECT_NE(SceneHero(trace, stage + 30).find("at 0 0 -600 skill MS_HEROMOVE state 0"), std::string::npos) << trace;
    EXPECT_TRUE(Lines(trace, "state 4 ").empty()) << trace;

    const struct
    {
        const char* frame;
        long after;
        int point; ///< the splines' control point the shot stands on
    } shots[] = {{"shot-1", 15, 1}, {"shot-2", 30, 2}};
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.frame);
        const Point expected =
            Projected(At(kLevelShotEye[shot.point]), At(kLevelShotLook[shot.point]), chest, kLevelShotFocal);
        const ActorLine* hero = Find(actors, "Hero", stage + shot.after);
        ASSERT_NE(hero, nullptr) << trace;
        ASSERT_TRUE(hero->inView) << trace;
        EXPECT_NEAR(hero->screen[0], expected.x, 2.0f);
        EXPECT_NEAR(hero->screen[1], expected.y, 2.0f);
        EXPECT_EQ(JacketAt(std::string("e2e_shot_") + shot.frame, frames / (std::string(shot.frame) + ".png"),
                           expected.x, expected.y),
                  "");
    }

    // After it: the follow camera looks along the hero's facing; with the hero at rest its
    // standing preset looks at the height of his chest (130 above his feet), so his chest is in
    // the middle of the frame (an aiming preset would look over it, 180 above his feet).
    const ActorLine* after = Find(actors, "Hero", stage + 60);
    ASSERT_NE(after, nullptr) << trace;
    ASSERT_TRUE(after->inView) << trace;
    const Point end = Projected(At(kLevelShotEye[3]), At(kLevelShotLook[3]), chest, kLevelShotFocal);
    EXPECT_NEAR(end.y, 240.0f, 0.5f);
    EXPECT_NEAR(after->screen[0], 320.0f, 1.0f);
    EXPECT_NEAR(after->screen[1], 240.0f, 4.0f);
    EXPECT_EQ(after->state, 1);
    EXPECT_EQ(JacketAt("e2e_shot_after", frames / "after.png", after->screen[0], after->screen[1]), "");
    EXPECT_EQ(SceneHero(trace, stage + 60).find(" state 0"), std::string::npos) << trace;
    // ... and the forward key is the follow camera's forward again: he walks up the yard.
    const ActorLine* walked = Find(actors, "Hero", stage + 75);
    ASSERT_NE(walked, nullptr) << trace;
    EXPECT_GT(walked->at[2] - kLevelHeroStart[2], 30.0f);
    EXPECT_NEAR(walked->at[0], kLevelHeroStart[0], 5.0f);
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
