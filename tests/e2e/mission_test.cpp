// The first mission played headless from the language choice to the debriefing by the set's own
// drive file: the hero walks into the first objective's box (the objective completes and its
// message shows), the guard in his way sees him and hits him, the hero shoots him (his hit
// points reach 0 and the second objective completes), walks past the body through the door,
// which swings open on its hinge as he comes, into the last box, and the end of the mission
// leads to the closing label and the debriefing with both objectives done. Two runs trace the
// same states, hit points and flags, and draw the same debriefing. The door is seen shut before
// and open after, drawn where it projects, and a walk at it with the guard standing leaves it
// shut and the hero in the yard.
#include "e2e_fixture.h"
#include "framecheck.h"
#include "levelcontent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace e2etest
{
namespace
{

/// What the sector holds, read at the stage's first frame and in the debriefing.
const char kCountEvents[] = "on 6 +1 counts\non 13 +5 counts\n";

/// The set's mission drive with the trace and frames sent beside the copy.
std::string MissionDrive(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    return gamerun::ReadFile((folder / "drive" / "mission.txt").string()) + "trace " +
           (folder.parent_path() / (name + ".trace")).string() + "\nframes " +
           (folder.parent_path() / (name + "-frames")).string() + "\n" + kCountEvents;
}

/// The "<name> <number>" pairs of a counts line after its prefix ("counts frame <f>" or "counts
/// end"), by name.
std::map<std::string, long> Counts(const std::string& line)
{
    std::map<std::string, long> counts;
    std::istringstream in(line.substr(line.rfind("counts end", 0) == 0 ? 10 : line.find(' ', 13)));
    std::string name;
    for (long value = 0; in >> name >> value;)
        counts[name] = value;
    return counts;
}

/// The lines of each "scene frame <n>" block, by frame.
std::map<long, std::vector<std::string>> ActorBlocks(const std::string& trace)
{
    std::map<long, std::vector<std::string>> blocks;
    std::istringstream in(trace);
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("scene frame ", 0) == 0)
            current = &blocks[std::stol(line.substr(12))];
        else if (current &&
                 (line.rfind("actor ", 0) == 0 || line.rfind("objective ", 0) == 0 || line.rfind("hud ", 0) == 0))
            current->push_back(line);
        else
            current = nullptr;
    }
    return blocks;
}

/// The block's line that starts with prefix, or "".
std::string Find(const std::vector<std::string>& block, const std::string& prefix)
{
    for (const std::string& line : block)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return "";
}

/// The door as the drive traced it at a frame: "dof DOOR01 frame <f> turned <d> middle <x> <y>
/// <z> screen <x> <y> radius <r>".
struct DoorSeen
{
    int turned = 0;
    float x = 0.0f, y = 0.0f, radius = 0.0f;
};

bool ReadDoor(const std::string& trace, long frame, DoorSeen* door)
{
    const std::vector<std::string> lines = Lines(trace, "dof DOOR01 frame " + std::to_string(frame) + " ");
    return lines.size() == 1 &&
           std::sscanf(lines[0].c_str(), "dof DOOR01 frame %*d turned %d middle %*f %*f %*f screen %f %f radius %f",
                       &door->turned, &door->x, &door->y, &door->radius) == 4;
}

/// Where the leaf's blue shows in a frame: how many of its pixels lie near the door's projected
/// sphere and away from it, and the box round those near it.
struct LeafPixels
{
    int inside = 0, outside = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

LeafPixels FindLeaf(const std::vector<uint32_t>& pixels, int width, const DoorSeen& door)
{
    LeafPixels leaf;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const int r = int(pixels[i] >> 16 & 0xFF), g = int(pixels[i] >> 8 & 0xFF), b = int(pixels[i] & 0xFF);
        // Nothing else in the level is this blue; light and shade change its brightness only.
        if (b < r + 60 || b < g + 40)
            continue;
        const int x = int(i % size_t(width)), y = int(i / size_t(width));
        // The sphere is grown round the model's points, not the smallest: half as much again.
        if (std::hypot(float(x) - door.x, float(y) - door.y) > 1.5f * door.radius)
        {
            ++leaf.outside;
            continue;
        }
        ++leaf.inside;
        leaf.left = std::min(leaf.left, x), leaf.right = std::max(leaf.right, x);
        leaf.top = std::min(leaf.top, y), leaf.bottom = std::max(leaf.bottom, y);
    }
    return leaf;
}

/// The frame a state was entered at the nth time (from 0), or -1.
long Entered(const std::string& trace, int state, int nth = 0)
{
    const std::vector<std::string> lines = Lines(trace, "state " + std::to_string(state) + " frame ");
    return nth < int(lines.size()) ? std::stol(lines[size_t(nth)].substr(lines[size_t(nth)].rfind(' ') + 1)) : -1;
}

TEST_F(GameRun, TheFirstMissionIsPlayedFromTheMainMenuToTheDebriefingTheSameWayTwice)
{
    std::string traces[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        const fs::path folder = Copy("mission" + std::to_string(run));
        const gamerun::Result result = gamerun::Run(gamerun::GameBinary(), folder.string(), MissionDrive(folder));
        ASSERT_EQ(result.signal, 0) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(gamerun::SanitizerReport(result.err), "");
        for (const std::string& log : {result.out, result.err})
            for (const char* fault : {"Traceback", "Error", "not found", "not defined", "is not an object"})
                EXPECT_EQ(log.find(fault), std::string::npos) << fault << " in\n" << log;
        traces[run] = gamerun::ReadFile((gRoot / ("mission" + std::to_string(run) + ".trace")).string());
    }
    const std::string& trace = traces[0];
    EXPECT_EQ(traces[1], trace) << "the second run went another way";

    // The states: the front end to the stage, then the closing label and the debriefing.
    std::vector<std::string> states;
    for (const std::string& line : Lines(trace, "state "))
        states.push_back(line.substr(6, line.find(" frame") - 6));
    EXPECT_EQ(states, (std::vector<std::string>{"9", "7", "1", "17", "12", "18", "6", "18", "13"})) << trace;
    const long stage = Entered(trace, 6);
    const long debriefing = Entered(trace, 13);
    ASSERT_GT(stage, 0) << trace;
    ASSERT_GT(debriefing, stage) << trace;

    const std::map<long, std::vector<std::string>> blocks = ActorBlocks(trace);
    const auto block = [&](long frame) -> const std::vector<std::string>&
    {
        static const std::vector<std::string> none;
        const auto found = blocks.find(frame);
        return found == blocks.end() ? none : found->second;
    };
    const struct
    {
        long frame;
        const char* hero;
        const char* guard;
        const char* hud; ///< "" when no message is shown
        const char* first;
        const char* second;
    } moments[] = {
        // At the start: both alive, the first objective open, the second waiting for it.
        {stage + 1, "actor Hero hp 100 at 0 0 -600", "actor GUARD01 hp 60 at 0 0 -50", "",
         "objective 0 active 1 done 0", "objective 1 active 0 done 0"},
        // In the first box: done, its message shown, the second objective open. The guard has
        // seen him coming and fires.
        {stage + 84, "actor Hero hp ", "actor GUARD01 hp 60", "hud The yard is reached", "objective 0 active 0 done 1",
         "objective 1 active 1 done 0"},
        // Under the guard's fire while he takes aim himself: hurt, not dead.
        {stage + 118, "actor Hero hp ", "actor GUARD01 hp 60", "", "objective 0 active 0 done 1",
         "objective 1 active 1 done 0"},
        // Shot: his hit points are gone and the second objective is done.
        {stage + 128, "actor Hero hp ", "actor GUARD01 hp 0", "hud The guard is down", "objective 0 active 0 done 1",
         "objective 1 active 0 done 1"},
    };
    for (const auto& m : moments)
    {
        SCOPED_TRACE(m.frame - stage);
        const std::vector<std::string>& lines = block(m.frame);
        ASSERT_FALSE(lines.empty()) << "no actors traced\n" << trace;
        EXPECT_EQ(Find(lines, m.hero).empty(), false) << m.hero << "\n" << ::testing::PrintToString(lines);
        EXPECT_EQ(Find(lines, m.guard).empty(), false) << m.guard << "\n" << ::testing::PrintToString(lines);
        if (*m.hud)
        {
            EXPECT_EQ(Find(lines, "hud "), m.hud);
        }
        EXPECT_EQ(Find(lines, "objective 0 "), m.first);
        EXPECT_EQ(Find(lines, "objective 1 "), m.second);
    }
    // His rounds hurt the hero without killing him.
    for (long frame : {stage + 118, stage + 128, stage + 228})
    {
        int hp = -1;
        EXPECT_EQ(std::sscanf(Find(block(frame), "actor Hero ").c_str(), "actor Hero hp %d", &hp), 1);
        EXPECT_TRUE(hp > 0 && hp < 100) << hp << " at " << frame - stage;
    }
    // The guards walk their round: the first leaves his mark before he sees the hero, the
    // second walks his leg along the building's north side (z 1000) from x 700 westward.
    const auto at = [&](long frame, const char* name)
    {
        std::array<float, 3> p = {0.0f, 0.0f, 0.0f};
        const std::string line = Find(block(frame), std::string("actor ") + name + " ");
        const bool read = std::sscanf(line.c_str(), "actor %*s hp %*d at %f %f %f", &p[0], &p[1], &p[2]) == 3;
        EXPECT_TRUE(read) << name << " at " << frame - stage << "\n" << trace;
        return p;
    };
    EXPECT_GT(at(stage + 84, "GUARD01")[0], at(stage + 1, "GUARD01")[0] + 5.0f);
    float west = at(stage + 1, "GUARD02")[0];
    EXPECT_FLOAT_EQ(west, kLevelPatrol[2][0]);
    for (long frame : {stage + 58, stage + 84, stage + 118})
    {
        SCOPED_TRACE(frame - stage);
        const std::array<float, 3> p = at(frame, "GUARD02");
        EXPECT_LT(p[0], west - 50.0f) << "walked west";
        EXPECT_NEAR(p[2], kLevelPatrol[2][1], 2.0f) << "on the path";
        west = p[0];
    }
    // Past the door: the hero is inside the building (its south wall is at z 200 to 220).
    const std::string inside = Find(block(stage + 228), "actor Hero ");
    float x = 0.0f, y = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(inside.c_str(), "actor Hero hp %*d at %f %f %f", &x, &y, &z), 3) << trace;
    EXPECT_GT(z, 220.0f) << inside;
    EXPECT_NEAR(y, 0.0f, 1.0f) << "on the ground";
    // The door: closed and still at the start, a quarter turn open into the building once the
    // hero has gone through; its hinge never moves.
    EXPECT_EQ(Find(block(stage + 1), "actor DOOR01 "), "actor DOOR01 hp 0 at -60 0 210 skill MS_MOVE_DOF turned 0")
        << trace;
    EXPECT_EQ(Find(block(stage + 228), "actor DOOR01 "), "actor DOOR01 hp 0 at -60 0 210 skill MS_MOVE_DOF turned 90")
        << trace;
    // Its leaf drawn where it projects: face on in the doorway as the hero walks up to it, edge
    // on (a narrow upright strip) once open as he reaches it.
    const struct
    {
        const char* frame;
        long at;
        int turned;
    } doorFrames[] = {{"run-door-closed", stage + 158, 0}, {"run-door-open", stage + 188, 90}};
    LeafPixels seen[2];
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(doorFrames[i].frame);
        DoorSeen door;
        ASSERT_TRUE(ReadDoor(trace, doorFrames[i].at, &door)) << trace;
        EXPECT_EQ(door.turned, doorFrames[i].turned);
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels =
            ReadPng(gRoot / "mission0-frames" / (std::string(doorFrames[i].frame) + ".png"), &width, &height);
        ASSERT_EQ(pixels.size(), size_t(640 * 480));
        framecheck::SavePng(std::string("e2e_mission_") + doorFrames[i].frame, width, height, pixels);
        seen[i] = FindLeaf(pixels, width, door);
        EXPECT_GT(seen[i].inside, 200) << "the leaf is not drawn where it projects";
        EXPECT_EQ(seen[i].outside, 0) << "leaf-coloured pixels away from the door";
    }
    // The guard shot down lies on the ground: the lowest point of his figure rests on it, neither
    // under it nor above it, as the hero walks past him to the door.
    for (long frame : {stage + 158, stage + 188})
    {
        const std::vector<std::string> lines = Lines(trace, "actor GUARD01 frame " + std::to_string(frame) + " ");
        ASSERT_EQ(lines.size(), 1u) << trace;
        float feet = 0.0f, ground = 0.0f;
        ASSERT_EQ(
            std::sscanf(lines[0].c_str(), "actor GUARD01 frame %*d at %*f %*f %*f feet %f ground %f", &feet, &ground),
            2)
            << lines[0];
        EXPECT_NEAR(feet, ground, 1.5f) << lines[0];
    }
    const auto aspect = [](const LeafPixels& p)
    { return float(p.right - p.left + 1) / float(std::max(1, p.bottom - p.top + 1)); };
    EXPECT_LT(aspect(seen[1]), 0.25f) << "open: only its edge faces the hero";
    EXPECT_GT(aspect(seen[0]), 1.5f * aspect(seen[1])) << "closed: the leaf faces the hero";
    // The debriefing reads both objectives done.
    const std::vector<std::string>& after = block(debriefing + 5);
    EXPECT_EQ(Find(after, "objective 0 "), "objective 0 active 0 done 1") << trace;
    EXPECT_EQ(Find(after, "objective 1 "), "objective 1 active 0 done 1") << trace;
    // Nothing left at the end: every group and record went.
    ASSERT_EQ(Lines(trace, "end ").size(), 1u);
    EXPECT_EQ(Lines(trace, "end ")[0], "end 0 frames 508 groups 0 records 0");

    // Both runs drew the same debriefing, and it is not a cleared screen.
    int width[2] = {}, height[2] = {};
    std::vector<uint32_t> frames[2];
    for (int run = 0; run < 2; ++run)
        frames[run] = ReadPng(gRoot / ("mission" + std::to_string(run) + "-frames") / "run-debriefing.png", &width[run],
                              &height[run]);
    ASSERT_EQ(frames[0].size(), size_t(640 * 480));
    ASSERT_EQ(frames[1].size(), frames[0].size());
    EXPECT_EQ(framecheck::CheckFrame("e2e_mission_debriefing", width[0], height[0], frames[1], frames[0], 4), "");
    int cleared = 0;
    for (uint32_t pixel : frames[0])
        cleared += pixel == 0xFF000000u;
    EXPECT_LT(cleared, width[0] * height[0] / 3) << "mostly the clear colour";
    // The frames the README says the mission drive saves, and no others.
    std::vector<std::string> saved;
    for (const std::string& line : Lines(trace, "saved "))
        saved.push_back(line.substr(6, line.find(' ', 6) - 6));
    EXPECT_EQ(saved, (std::vector<std::string>{"run-guard-aims", "run-mission", "run-door-closed", "run-door-open",
                                               "run-debriefing"}))
        << trace;
    for (const std::string& name : saved)
        EXPECT_TRUE(fs::exists(gRoot / "mission0-frames" / (name + ".png"))) << name;

    // Nothing of the sector outlives it. At the stage's first frame the counts are what the
    // sector holds (its actors, its boxes and cameras); in the debriefing, after the stage was
    // left, and at the run's end every count is 0: no effect, trigger, projectile, impact,
    // casing, actor or actor object, queued event, box, camera or placed sound is left.
    {
        const std::vector<std::string> first = Lines(trace, "counts frame " + std::to_string(stage + 1) + " ");
        ASSERT_EQ(first.size(), 1u) << trace;
        std::map<std::string, long> held = Counts(first[0]);
        EXPECT_EQ(held.size(), 15u) << first[0];
        EXPECT_GT(held["actors"], 0) << first[0];
        EXPECT_GE(held["objects"], held["actors"]) << first[0];
        EXPECT_GT(held["boxes"], 0) << first[0];
        EXPECT_GT(held["cameras"], 0) << first[0];
        const std::vector<std::string> left = Lines(trace, "counts frame " + std::to_string(debriefing + 5) + " ");
        const std::vector<std::string> end = Lines(trace, "counts end ");
        ASSERT_EQ(left.size(), 1u) << trace;
        ASSERT_EQ(end.size(), 1u) << trace;
        for (const std::string& line : {left[0], end[0]})
        {
            const std::map<std::string, long> counts = Counts(line);
            EXPECT_EQ(counts.size(), held.size()) << line;
            for (const auto& [name, count] : counts)
                EXPECT_EQ(count, 0) << name << " in " << line;
        }
    }
    for (int run = 0; run < 2; ++run)
        fs::remove_all(gRoot / ("mission" + std::to_string(run)));
}

TEST_F(GameRun, TheClosedDoorHoldsTheHeroBackWhileTheGuardStandsUntilTheGuardKillsHim)
{
    // The set's drive to the stage, then the hero walks straight at the door with the guard
    // left standing: the door stays shut and he stays in the yard, however long he walks, until
    // the guard's rounds end the mission.
    const fs::path folder = Copy("door-shut");
    std::string drive;
    std::istringstream in(gamerun::ReadFile((folder / "drive" / "mission.txt").string()));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("on 6 ", 0) != 0 && line.rfind("on 13 ", 0) != 0 && line.rfind("bound ", 0) != 0 &&
            line.rfind("frames ", 0) != 0)
            drive += line + "\n";
    const fs::path tracePath = folder.parent_path() / "door-shut.trace";
    drive += "bound 480\non 6 +20 hold VK_W 250\non 6 +160 scene\non 6 +200 scene\ntrace " + tracePath.string() + "\n";
    const gamerun::Result result = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(gamerun::SanitizerReport(result.err), "");
    const std::string trace = gamerun::ReadFile(tracePath.string());
    const long stage = Entered(trace, 6);
    ASSERT_GT(stage, 0) << trace;
    const std::map<long, std::vector<std::string>> blocks = ActorBlocks(trace);
    for (long frame : {stage + 160, stage + 200})
    {
        SCOPED_TRACE(frame - stage);
        const auto found = blocks.find(frame);
        ASSERT_NE(found, blocks.end()) << trace;
        EXPECT_EQ(Find(found->second, "objective 1 "), "objective 1 active 1 done 0");
        EXPECT_EQ(Find(found->second, "actor DOOR01 "), "actor DOOR01 hp 0 at -60 0 210 skill MS_MOVE_DOF turned 0");
        float x = 0.0f, z = 0.0f;
        const std::string hero = Find(found->second, "actor Hero ");
        ASSERT_EQ(std::sscanf(hero.c_str(), "actor Hero hp %*d at %f %*f %f", &x, &z), 2) << trace;
        // He walked up to the leaf (the doorway's box starts at z -60) and no further.
        EXPECT_GT(z, 0.0f) << hero;
        EXPECT_LT(z, 200.0f) << hero;
    }
    // The guard he left standing keeps firing until the hero falls: the game-over screen comes,
    // and a game closed on it frees every group and record (leaving it puts the loading picture
    // up, which the shut-down takes down again).
    EXPECT_GT(Entered(trace, 5), stage + 200) << trace;
    ASSERT_EQ(Lines(trace, "end ").size(), 1u) << trace;
    EXPECT_EQ(Lines(trace, "end ")[0], "end 0 frames 480 groups 0 records 0");
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
