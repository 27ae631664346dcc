// The first sector's content: the level's world from boxes (ground, walls, a building with a
// door opening, a ladder, cover), its level, navigation graph, scenario databases, event boxes,
// mission file and level script.
#pragma once

#include "missionwriter.h"
#include "scenariodbwriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// Where the hero starts (on the ground: y is the ground's height there).
constexpr float kLevelHeroStart[3] = {0.0f, 0.0f, -600.0f};
/// The place of the first objective, the yard before the building.
constexpr float kLevelObjective[3] = {0.0f, 0.0f, -300.0f};
/// Where the mission ends, inside the building past its door.
constexpr float kLevelExit[3] = {0.0f, 0.0f, 500.0f};
/// The guards' patrol marks (x, z on the ground), walked in a loop.
constexpr float kLevelPatrol[4][2] = {{0.0f, -50.0f}, {600.0f, -250.0f}, {700.0f, 1000.0f}, {-700.0f, 1000.0f}};
/// The opening shot: the eye comes down over the yard from its east side to behind the hero,
/// looking from the yard ahead of him to his chest. Control points of the level's splines 0
/// (the eye) and 1 (the look), timed over the seconds with the lens of the focal length
/// (millimetres of a 36 x 24 frame); the hero waits for the shot to end.
constexpr float kLevelShotEye[4][3] = {
    {-900.0f, 650.0f, -450.0f}, {-380.0f, 420.0f, -1020.0f}, {-180.0f, 260.0f, -960.0f}, {-40.0f, 210.0f, -900.0f}};
constexpr float kLevelShotLook[4][3] = {
    {0.0f, 120.0f, -150.0f}, {-30.0f, 125.0f, -470.0f}, {-20.0f, 128.0f, -560.0f}, {0.0f, 130.0f, -600.0f}};
constexpr int kLevelShotEyeSpline = 0;
constexpr int kLevelShotLookSpline = 1;
constexpr float kLevelShotSeconds = 3.0f;
constexpr float kLevelShotFocal = 24.0f;
/// The door's hinge (mark MK_DOOR01), on the west jamb of the doorway x -60 .. 60 in the
/// building's south wall (z 200 .. 220); the leaf's size and its colour.
constexpr float kLevelDoorHinge[3] = {-60.0f, 0.0f, 210.0f};
constexpr float kLevelDoorWidth = 120.0f;
constexpr float kLevelDoorHeight = 228.0f;
constexpr float kLevelDoorThickness = 10.0f;
constexpr unsigned char kLevelDoorColour[3] = {40, 90, 200};
/// The ladder on the building's east wall (x 400 .. 410, z 450 .. 510) up to the roof's top at
/// 370, and its top: the corners of its rails' face over the roof, toward the roof (-x), wound
/// so that the face looks that way.
constexpr float kLevelLadderTop[4][3] = {
    {400.0f, 370.0f, 450.0f}, {400.0f, 370.0f, 510.0f}, {400.0f, 500.0f, 510.0f}, {400.0f, 500.0f, 450.0f}};

/// A solid added to the world: a box, its prelit colour, the texture it is drawn through (a name
/// of the level's textures) and the flags of its surface's tag (W3dCollisionResult's flag bits).
struct LevelExtraSolid
{
    const char* what;
    float low[3];
    float high[3];
    uint8_t rgb[3];
    const char* texture;
    uint8_t flags;
};
/// The ground id every surface of the world carries, and the flag bits that let shots and
/// sight lines through a surface: the tag's red and green bytes of a material's colour.
constexpr uint8_t kLevelGroundId = 1;
constexpr uint8_t kLevelShootThrough = 0x20;
/// A solid of the world as the content describes it: an axis-aligned box (the ground first, then
/// the yard's walls, the building, its ladder and the cover), what the world's triangles are
/// built from, for whoever judges where a walker may stand without asking the game.
struct LevelSolid
{
    const char* what;
    float low[3];
    float high[3];
};
std::vector<LevelSolid> LevelSolids();
/// The world: every solid a textured box, prelit in its colour (tops lighter), drawn through
/// its texture's pattern; every surface tagged with the ground id and no flags, so that it
/// stops shots and sight lines and takes actors; the extra solids with their own flags.
std::string LevelWorldBytes(const std::vector<LevelExtraSolid>& extra = {});
/// A solid of any footprint, for levels other than the first: a convex prism from its bottom up to
/// the plane through its corners' tops (level for a block, sloping for a ramp), drawn through a
/// texture of the level's in its colour, tagged with the ground id and its flags; one of its sides
/// may be the foot of a ladder (0x80 in the tag's blue byte).
struct LevelShape
{
    std::string what;
    std::vector<std::array<float, 2>> corners; ///< x and z, in order round the footprint (either way)
    float low = 0.0f;
    std::vector<float> tops; ///< each corner's top; a single value stands for every corner's
    std::string texture = "w1l1_wall";
    std::array<uint8_t, 3> rgb = {150, 140, 120};
    uint8_t flags = 0;
    int ladderSide = -1; ///< the side from corner i to corner i + 1 that a ladder is climbed from
    float Top(size_t corner) const { return tops.size() == 1 ? tops[0] : tops[corner]; }
};
/// A face with one side only, a ladder's top over a roof (0x10 in its tag's blue byte): its corners
/// wound so that it looks the way (b - a) x (c - a) points.
struct LevelPanel
{
    std::array<std::array<float, 3>, 4> corners;
    uint8_t special = 0x10;
    std::array<uint8_t, 3> rgb = {100, 70, 40};
};
/// A world of shapes and panels: every side, top and bottom of a shape wound outwards (whichever
/// way its corners go round), drawn as LevelWorldBytes draws a box, with its collision tree.
std::string LevelShapesWorldBytes(const std::vector<LevelShape>& shapes, const std::vector<LevelPanel>& panels);
/// The level's map picture ("FE_MAP_W1_TEX"): a top view at the map screen's fixed scale, its
/// width spanning kLevelMapSpan world units with the world origin at its centre, x to the right
/// and z down the rows; each solid of the yard in its own colour (the higher over the lower)
/// over the country round the yard.
constexpr int32_t kLevelMapSide = 1024;
constexpr float kLevelMapSpan = 50000.0f;
struct ContentCanvas;
void LevelMapPicture(ContentCanvas& c);
/// The texel column (x) or row (z) a world coordinate falls in on the map picture.
int32_t LevelMapTexel(float worldXOrZ);
/// The roads' colour on the map picture.
constexpr uint32_t kLevelMapRoadColour = 0xB8A27A;

/// The level: the world, the light field and the clip distances.
std::string LevelBytes();

/// The world's textures: each a square of kLevelTextureSide texels, its file
/// "w1l1\\textures\\<name>.png" beside the world (the materials name them).
constexpr int32_t kLevelTextureSide = 16;
constexpr const char* kLevelGroundTexture = "w1l1_ground";
/// World units one repeat of the ground's texture covers, measured from the yard's corner.
constexpr float kLevelGroundTile = 200.0f;
/// A texture's texels (RGBA, top row first); empty for a name the world does not use.
std::vector<uint8_t> LevelTexturePixels(const std::string& name);
/// Every texture's file: its path in the group's pack and its PNG bytes.
std::vector<std::pair<std::string, std::string>> LevelTextureFiles();
/// The prelit colour of the ground's top, which its texture is drawn under.
std::array<uint8_t, 3> LevelGroundLight();

/// The light field ("LF") the level names: a grid over the yard, a high sun and the sky's
/// ambient outside, dim ambient and no sun inside the building.
constexpr const char* kLevelLightFieldId = "W1L1_LIGHT_LF";
std::string LevelLightFieldBytes();
/// The field's lighting at a world position, interpolated as the game does (before the file's
/// 10-bit rounding): the sun's direction (normalised), its colour and the ambient colour.
struct LevelLight
{
    float direction[3];
    float directional[3];
    float ambient[3];
};
LevelLight LevelLightAt(const float at[3]);
/// The rifle the hero and the guards hold: a clump whose first frames lead to its muzzle.
std::string LevelRifleModelBytes();
/// The door's leaf: a clump whose second frame holds the leaf and the open placement.
std::string LevelDoorModelBytes();
/// A crate: a box of the size (x, y, z) standing on its place (x and z about it, y up from it), in
/// the colour, made as the door's leaf for a mobile object that stays where it is put.
std::string LevelCrateModelBytes(const std::array<float, 3>& size, const std::array<uint8_t, 3>& rgb);
/// The door's motion (MDF): about a second to open or close.
std::string LevelDoorParametersBytes();
std::string LevelNavigationBytes();
/// The level's scenario database ("SCE") as sections: the hero's start, the objective and the
/// door, the patrol marks and their path.
std::vector<ScenarioSection> LevelScenarioSections();
std::string LevelScenarioBytes();
std::string LevelMarkDatabaseBytes();
/// The level's spline database ("SDB"): the opening shot's two splines.
std::string LevelSplineBytes();
std::string LevelEventBoxBytes();
/// The yard's box set, which the level script loads once a guard is down: the level's boxes
/// without the opening shot's.
std::string LevelYardEventBoxBytes();
/// The objectives' marker effect (the signaletic effect script "FX_KI_SIGNALETIC_1_SCR"): one
/// small square of light over the mark of an objective still to reach.
std::string LevelMarkerEffectBytes();

/// The first mission: its two objectives.
MissionDescription LevelMission();
/// The first mission's file: its two objectives, written by the mission writer.
std::string LevelMissionFile();
/// The headless run of the first mission (drive/mission.txt): from the language choice to the
/// debriefing, the stage played by a fixed input trace.
extern const char kLevelDrive[];
extern const char kLevelScript[];
