// The first sector's content: the level's world from boxes (ground, walls, a building with a
// door opening, a ladder, cover), its level, navigation graph, scenario databases, event boxes,
// mission file and level script.
#pragma once

#include <string>

/// Where the hero starts (on the ground: y is the ground's height there).
constexpr float kLevelHeroStart[3] = {0.0f, 0.0f, -600.0f};
/// The place of the first objective, the yard before the building.
constexpr float kLevelObjective[3] = {0.0f, 0.0f, -300.0f};
/// Where the mission ends, inside the building past its door.
constexpr float kLevelExit[3] = {0.0f, 0.0f, 500.0f};
/// The guards' patrol marks (x, z on the ground), walked in a loop.
constexpr float kLevelPatrol[4][2] = {{0.0f, -50.0f}, {600.0f, -250.0f}, {700.0f, 1000.0f}, {-700.0f, 1000.0f}};
/// The door's hinge (mark MK_DOOR01), on the west jamb of the doorway x -60 .. 60 in the
/// building's south wall (z 200 .. 220); the leaf's size and its colour.
constexpr float kLevelDoorHinge[3] = {-60.0f, 0.0f, 210.0f};
constexpr float kLevelDoorWidth = 120.0f;
constexpr float kLevelDoorHeight = 228.0f;
constexpr float kLevelDoorThickness = 10.0f;
constexpr unsigned char kLevelDoorColour[3] = {40, 90, 200};

std::string LevelWorldBytes();
std::string LevelBytes();
/// The rifle the hero and the guards hold: a clump whose first frames lead to its muzzle.
std::string LevelRifleModelBytes();
/// The door's leaf: a clump whose second frame holds the leaf and the open placement.
std::string LevelDoorModelBytes();
/// The door's motion (MDF): about a second to open or close.
std::string LevelDoorParametersBytes();
std::string LevelNavigationBytes();
std::string LevelScenarioBytes();
std::string LevelMarkDatabaseBytes();
std::string LevelEventBoxBytes();

extern const char kLevelMissionFile[];
/// The headless run of the first mission (drive/mission.txt): from the language choice to the
/// debriefing, the stage played by a fixed input trace.
extern const char kLevelDrive[];
extern const char kLevelScript[];
