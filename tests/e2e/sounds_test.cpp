// The content's sounds heard where the game plays them: in the test sectors, the level script plays
// a tour, a tick a second of game time, the drive the player's keys, and the sound layer renders into
// memory, read back pitch by pitch (every sound of the set is a tone of its own). The hero climbs the
// ladder, rolls, strikes, takes his pistol, is hit by two soldiers and the tank, runs low and dies;
// the tank brakes, turns, drives, aims and fires both guns, its engine humming from its first turn
// to its explosion; the title music fades in. Each sound is heard in the seconds its deed is done in
// and not before, the looping engine all along, the music's fade as it rises.
#include "contentset.h"
#include "e2e_fixture.h"
#include "testsectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <regex>
#include <sstream>

namespace e2etest
{
namespace
{

/// Taken on to the test sectors' level script. Every soldier stands aside, blind and going
/// nowhere, every gun without its spread; the hero has hit points enough for the whole tour until
/// it asks him to die. Each tick writes "TOUR <n>" at the top of the display (the frame trace
/// shows it), then does the tick's deed.
const char kTourScript[] = "\n"
                           "_shoot_data = scenaric.SetWeaponShootData\n"
                           "def _steady(weapon, *data):\n"
                           "    data = list(data)\n"
                           "    data[6] = (0.0, 0.0)\n"
                           "    return _shoot_data(weapon, *data)\n"
                           "scenaric.SetWeaponShootData = _steady\n"
                           "_soldier = soldier\n"
                           "_aside = []\n"
                           "def soldier(name, at):\n"
                           "    s = _soldier(name, at)\n"
                           "    s.enemy = 1\n"
                           "    s.go = lambda goal: None\n"
                           "    scenaric.RemoveEventActor(s, event.see)\n"
                           "    scenaric.SetPosition(s, vertex(-1000.0, 0.0, -1000.0 + 150.0 * len(_aside)))\n"
                           "    _aside.append(s)\n"
                           "    return s\n"
                           "_tank = tank\n"
                           "_tanks = []\n"
                           "def tank(*args):\n"
                           "    t = _tank(*args)\n"
                           "    _tanks.append(t)\n"
                           "    return t\n"
                           "def _hero_at(x, z, fx, fz):\n"
                           "    scenaric.SetPosition(hero, vertex(x, 0.0, z))\n"
                           "    scenaric.SetOrientation(hero, vertex(fx, 0.0, fz))\n"
                           "def _engage(s, x, z):\n"
                           "    s.enemy = hero\n"
                           "    scenaric.SetPosition(s, vertex(x, 0.0, z))\n"
                           "    skills.PnjSetTarget(s, vertex(550.0, 120.0, 100.0), 1.0)\n"
                           "    skills.PnjMAPSetState(s, map_states.StandAim)\n"
                           "def _volley(state, repeat):\n"
                           "    for s in _aside[:2]:\n"
                           "        skills.PnjSAPRepeatState(s, state, repeat)\n"
                           "_tour = []\n"
                           "def _tick(*args):\n"
                           "    _tour.append(1)\n"
                           "    n = len(_tour)\n"
                           "    scenaric.LogMessage('TOUR %d' % n)\n"
                           "    t = _tanks[0]\n"
                           "    if n == 1:\n"
                           "        _hero_at(480.0, 480.0, -1.0, 0.0)\n"
                           "        skills.PnjSetMoveTarget(t, vertex(600.0, 0.0, 500.0), target_path.NoAstar)\n"
                           "        skills.PnjMAPSetState(t, 58)\n"
                           "    if n == 5:\n"
                           "        _hero_at(550.0, 100.0, 1.0, 0.0)\n"
                           "        skills.PnjSetMoveTarget(t, vertex(950.0, 0.0, 900.0), target_path.NoAstar)\n"
                           "        skills.PnjMAPSetState(t, 58)\n"
                           "    if n == 8:\n"
                           "        skills.PnjSetMoveTarget(t, vertex(950.0, 0.0, 700.0), target_path.NoAstar)\n"
                           "        skills.PnjMAPSetState(t, 67)\n"
                           "    if n == 11:\n"
                           "        _hero_at(550.0, 100.0, 1.0, 0.0)\n"
                           "        t.enemy = hero\n"
                           "        skills.PnjSetTarget(t, hero, 1.0)\n"
                           "        _engage(_aside[0], 900.0, -200.0)\n"
                           "        _engage(_aside[1], 1000.0, -100.0)\n"
                           "    if 12 <= n <= 15 or 17 <= n <= 20 or n == 22:\n"
                           "        _volley(sap_states.Shoot, 2)\n"
                           "    if n in (16, 21):\n"
                           "        _volley(sap_states.Reload, 1)\n"
                           "    if n == 19:\n"
                           "        skills.PnjMAPSetState(t, 41)\n"
                           "    if n == 21:\n"
                           "        scenaric.SetMaxHitPoints(hero, 100, 0)\n"
                           "        scenaric.SetHitPoints(hero, 15)\n"
                           "_tour_begin = begin\n"
                           "def begin(*args):\n"
                           "    _tour_begin(*args)\n"
                           "    scenaric.SetMaxHitPoints(hero, 100000, 0)\n"
                           "    scenaric.SetHitPoints(hero, 100000)\n"
                           "    scenaric.AddEventActor(hero, event.timer4, 0, _tick, 1.0)\n";

/// The player's keys, frames after the stage's entry: at the ladder's foot (tick 1) the hero is
/// pushed at it and climbs; put in the open (tick 5) he walks and rolls, strikes with the rifle in
/// his hands, takes his pistol; the title music starts fading in.
constexpr const char* kTourKeys[][2] = {
    {"+20", "hold VK_D 60"},    {"+88", "hold VK_W 8"}, {"+90", "key VK_SPACE"},
    {"+107", "key VK_LBUTTON"}, {"+123", "key VK_2"},   {"+147", "command MusicModifier 0 0 Z_TITLE_STDSB 0 1 2"}};
constexpr long kMusicAt = 147;
constexpr long kTourFrames = 420;

/// Each sound listened for: heard (its loudest hear line over a tenth of a tone's loudness) in the
/// ticks from `from` to before `to`, and never (every line under a twenty-fifth) from the entry to
/// tick `from` (from 0: heard in the entry's first second, the tank's braking as the script starts
/// it).
struct Expect
{
    const char* sound;
    int from, to;
};
constexpr Expect kExpected[] = {
    {"SD_E_TANK_BRAKE_S3DSB", 0, 1},    {"SD_E_TANK_TURN_S3DSB", 1, 2},       {"SD_E_TANK_ENGINE_S3DSB", 1, 2},
    {"SD_H_FOOT_LADDER_1_S3DSB", 1, 4}, {"SD_H_FOOT_LADDER_2_S3DSB", 1, 4},   {"SD_H_ROLL_S3DSB", 5, 6},
    {"SD_H_KNIFE_ATTACK_S3DSB", 6, 7},  {"SD_H_WEAPON_TAKE_S3DSB", 7, 8},     {"SD_E_TANK_ACCELER_S3DSB", 8, 10},
    {"SD_E_TANK_ROLL_S3DSB", 8, 10},    {"SD_E_TANK_TOURELLE_S3DSB", 11, 14}, {"SD_H_HIT_S3DSB", 11, 14},
    {"SD_H_HURT_1_S3DSB", 11, 21},      {"SD_H_HURT_2_S3DSB", 11, 21},        {"SD_E_TANK_CANNON_S3DSB", 11, 16},
    {"SD_E_TANK_MG_S3DSB", 11, 18},     {"SD_E_TANK_EXPLO_S3DSB", 19, 20},    {"SD_I_NEAR_DEATH_S2DSB", 21, 22},
    {"SD_H_DEATH_S3DSB", 22, 30},
};
constexpr size_t kListened = std::size(kExpected) + 1; ///< and the title music, last
constexpr double kHeard = 0.05, kQuiet = 0.02;

TEST_F(GameRun, TheContentsSoundsAreHeardWhereTheGamePlaysThem)
{
    const fs::path folder = Copy("content-sounds");
    ASSERT_EQ(ContentWriteTestSectors(folder.string()), "");
    ASSERT_TRUE(AddToLevelScript(folder, kTourScript));
    std::vector<double> pitches;
    for (const Expect& e : kExpected)
        pitches.push_back(ContentSoundPitch(e.sound));
    pitches.push_back(ContentSoundPitch("Z_TITLE_STDSB"));
    std::string drive = ToTheStage(folder, 178 + kTourFrames + 20) + "frametrace " +
                        (gRoot / "content-sounds.frames").string() + "\nsound";
    for (double hz : pitches)
    {
        ASSERT_GT(hz, 0.0);
        drive += " " + std::to_string(hz);
    }
    drive += "\n";
    for (const auto& [at, what] : kTourKeys)
        drive += std::string("on 6/1 ") + at + " " + what + "\n";
    for (long f = 1; f <= kTourFrames; ++f)
        drive += "on 6/1 +" + std::to_string(f) + " hear\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");

    // The frames of the entry (+since) at which each tick's message first shows, and the hear
    // lines by the same count.
    const std::string frames = gamerun::ReadFile((gRoot / "content-sounds.frames").string());
    std::map<long, long> frameSince;
    std::map<int, long> tickAt;
    static const std::regex frameLine(R"(^frame (\d+) entry 1 \+(\d+) )");
    std::istringstream lines(frames);
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch m;
        if (!std::regex_search(line, m, frameLine))
            continue;
        const long since = std::stol(m[2]);
        frameSince[std::stol(m[1])] = since;
        const size_t message = line.find(" message TOUR ");
        if (message != std::string::npos)
            tickAt.emplace(std::atoi(line.c_str() + message + 14), since);
    }
    ASSERT_GE(tickAt.size(), 22u) << frames.substr(0, 2000);
    // A tick the stage did not reach (the hero dead, the game over) stands for its end.
    const auto tick = [&tickAt](int n) {
        return n == 0 ? 0L : tickAt.count(n) ? tickAt.at(n) : std::numeric_limits<long>::max();
    };
    const std::string trace = gamerun::ReadFile((gRoot / "content-sounds.trace").string());
    std::map<long, std::vector<double>> heard; // by +since: each pitch's loudest side
    for (const std::string& line : Lines(trace, "hear frame "))
    {
        std::istringstream in(line.substr(11));
        long frame = 0;
        in >> frame;
        std::vector<double> loudness;
        std::string word;
        while (in >> word)
            if (word == "pitch")
            {
                double hz = 0.0, left = 0.0, right = 0.0;
                in >> hz >> word >> left >> word >> right;
                loudness.push_back(std::max(left, right));
            }
        if (frameSince.count(frame) && loudness.size() == kListened)
            heard[frameSince[frame]] = loudness;
    }
    ASSERT_GT(heard.size(), size_t(kTourFrames / 2)) << trace.substr(0, 2000);
    const auto loudest = [&heard](size_t sound, long from, long to)
    {
        double most = 0.0;
        for (auto it = heard.lower_bound(from); it != heard.end() && it->first < to; ++it)
            most = std::max(most, it->second[sound]);
        return most;
    };

    for (size_t s = 0; s < std::size(kExpected); ++s)
    {
        const Expect& e = kExpected[s];
        SCOPED_TRACE(e.sound);
        EXPECT_GT(loudest(s, tick(e.from), tick(e.to)), kHeard) << "not heard from tick " << e.from << " to " << e.to;
        if (e.from > 0)
        {
            EXPECT_LT(loudest(s, 0, tick(e.from)), kQuiet) << "heard before tick " << e.from;
        }
    }
    // The engine hums from the tank's first turn to its explosion, and no longer.
    const size_t engine = 2;
    ASSERT_EQ(std::string(kExpected[engine].sound), "SD_E_TANK_ENGINE_S3DSB");
    std::string gaps;
    for (auto it = heard.lower_bound(tick(1) + 2); it != heard.end() && it->first < tick(19); ++it)
        if (it->second[engine] < kHeard)
            gaps += " +" + std::to_string(it->first);
    EXPECT_EQ(gaps.substr(0, 120), "") << "the engine silent in these frames";
    EXPECT_LT(loudest(engine, tick(20), tick(22)), kQuiet) << "the engine hums on after the explosion";
    // The music fades in over its first two seconds (eight frames of the drive's step): from the
    // frame it opens in, it sounds quiet at first and rises to full.
    const size_t music = kListened - 1;
    EXPECT_LT(loudest(music, 0, kMusicAt), kQuiet);
    std::vector<double> fade;
    for (auto it = heard.upper_bound(kMusicAt); it != heard.end() && fade.size() < 7; ++it)
        if (!fade.empty() || it->second[music] > kQuiet)
            fade.push_back(it->second[music]);
    ASSERT_EQ(fade.size(), 7u) << "the music not heard";
    EXPECT_GT(fade.back(), kHeard * 4);
    EXPECT_LT(fade.front(), 0.5 * fade.back()) << "the fade-in starts at full volume";
    for (size_t i = 1; i < fade.size(); ++i)
        EXPECT_GT(fade[i], fade[i - 1]) << "the fade-in does not rise at its line " << i;
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
