// Event-box sets switched inside one visit of the first sector. The level script takes the
// yard's set when the guard falls and the level's set again as the door opens; a copy of the
// set whose level script also takes the yard's set while the opening shot plays (and gives the
// level's back once it is over) is played with the mission's own walk, shot and walk to the
// door. The shot's end still hands the hero back his control and the pause menu opens; back at
// his start after the door opened, the opening shot does not play again.
#include "e2e_fixture.h"

#include <algorithm>
#include <cstdio>

namespace e2etest
{
namespace
{

/// Taken on to the level script of the copy: the yard's set a second into the opening shot,
/// the level's set again at six seconds (the hero is in the yard by then), both without the
/// level script's own record of its set, so that its own switches happen as in the set.
const char kEarlySwitch[] = "\n"
                            "_set_begin = begin\n"
                            "_ticks = []\n"
                            "def _switch(*args):\n"
                            "    _ticks.append(1)\n"
                            "    if len(_ticks) == 1:\n"
                            "        scenaric.LoadEventBoxes(YARD_BOXES)\n"
                            "    elif len(_ticks) == 6:\n"
                            "        scenaric.LoadEventBoxes(LEVEL_BOXES)\n"
                            "        scenaric.RemoveEventActor(hero, event.timer4)\n"
                            "def begin(*args):\n"
                            "    _set_begin(*args)\n"
                            "    scenaric.AddEventActor(hero, event.timer4, 0, _switch, 1.0)\n";

/// The copy's level script with kEarlySwitch before its begin and end are registered; false when
/// the pack or the script is not found.
bool SwitchEarly(const fs::path& folder)
{
    const fs::path pack = folder / "W1L1S01.PAK";
    std::vector<GroupWriter::File> files = ReadPack(gamerun::ReadFile(pack.string()));
    const auto script = std::find_if(files.begin(), files.end(),
                                     [](const GroupWriter::File& f) { return f.name.ends_with("w1l1s01.py"); });
    const std::string registration = "scenaric.SetBeginEnd(begin, end)";
    if (script == files.end() || script->bytes.find(registration) == std::string::npos)
        return false;
    script->bytes.insert(script->bytes.rfind(registration), kEarlySwitch);
    return GroupWriter::WritePack(pack.string(), files) == 1;
}

/// The hero's state traced at the frame, or -1.
int HeroState(const std::string& trace, long frame)
{
    const std::vector<std::string> lines = Lines(trace, "hero frame " + std::to_string(frame) + " state ");
    int state = -1;
    return lines.size() == 1 && std::sscanf(lines[0].c_str(), "hero frame %*d state %d", &state) == 1 ? state : -1;
}

TEST_F(GameRun, ABoxSetLetGoAndLoadedAgainInAVisitRunsNoOneShotBoxTwiceAndLeavesNothingItHeld)
{
    const fs::path folder = Copy("boxsets");
    ASSERT_TRUE(SwitchEarly(folder));
    // The mission's own walk, aim, shot and walk to the door (its held keys before the hero
    // walks into the building), the world read as the sets change hands, then the hero put
    // back on his start mark once the door has opened, and Escape.
    std::string drive = ToTheStage(folder, 420);
    std::istringstream mission(gamerun::ReadFile((folder / "drive" / "mission.txt").string()));
    for (std::string line; std::getline(mission, line);)
        if (line.rfind("on 6 +", 0) == 0 && line.find(" hold ") != std::string::npos && std::stol(line.substr(6)) < 200)
            drive += line + "\n";
    for (int after : {20, 100, 140, 200})
        drive += "on 6 +" + std::to_string(after) + " world\n";
    drive += "on 6 +50 hero\n"
             "on 6 +200 command SetActorPosition 0 0 MK_HERO_START01\n"
             "on 6 +204 hero\non 6 +212 hero\n"
             "on 6 +220 key VK_ESCAPE\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    for (const std::string& log : {run.out, run.err})
        EXPECT_EQ(log.find("Traceback"), std::string::npos) << log;
    const std::string trace = gamerun::ReadFile((gRoot / "boxsets.trace").string());
    const std::vector<std::string> entered = Lines(trace, "state 6 frame ");
    ASSERT_EQ(entered.size(), 1u) << trace;
    const long stage = std::stol(entered[0].substr(14));

    // The sets as they changed hands: the yard's during the shot, the level's again once the
    // hero is in the yard, the yard's as the guard falls, the level's as the door opens.
    const struct
    {
        long after;
        const char* boxes;
    } sets[] = {{20, "world boxes W1L1S01_YARD_YB 3"},
                {100, "world boxes W1L1S01_BOXES_YB 4"},
                {140, "world boxes W1L1S01_YARD_YB 3"},
                {200, "world boxes W1L1S01_BOXES_YB 4"}};
    for (const auto& set : sets)
    {
        const std::string frame = "world frame " + std::to_string(stage + set.after);
        const size_t block = trace.find(frame + "\n");
        ASSERT_NE(block, std::string::npos) << frame << "\n" << trace;
        EXPECT_EQ(trace.substr(trace.find("world boxes ", block), std::string(set.boxes).size()), set.boxes)
            << set.after;
    }
    EXPECT_FALSE(Lines(trace, "world actor GUARD01 hp 0 of 60").empty()) << "the guard fell";
    EXPECT_FALSE(Lines(trace, "world dof DOOR01 turned 90").empty()) << "the door opened";

    // The yard's set taken mid-shot: the shot's end still gave the hero back (state 0 is the
    // hero held, in which the stage takes no pause key).
    const int afterShot = HeroState(trace, stage + 50);
    EXPECT_NE(afterShot, -1) << trace;
    EXPECT_NE(afterShot, 0) << "the shot's end never handed the hero back";
    // Back on his start with the level's set loaded again: its shot's box ran in this visit.
    for (long after : {204, 212})
    {
        const int state = HeroState(trace, stage + after);
        EXPECT_NE(state, -1) << trace;
        EXPECT_NE(state, 0) << "the hero is held on his start, " << after << " frames in";
    }
    // And the pause menu opens over the stage (overlay 4).
    EXPECT_EQ(Lines(trace, "overlay 4 on 6 frame " + std::to_string(stage + 220)).size(), 1u)
        << "Escape did nothing\n"
        << trace;
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
