// Test sectors: content the tests write over a copy of the set, for what the first sector does
// not hold. In place of the first sector, a sector whose director sends reinforcements from
// respawn marks, whose boxes raise the alarm (alarm and ambush marks taken and held, music, the
// screen's fade), give papers to the hero's contextual action and ask for them, whose soldiers
// search marks a mark request finds, and beyond the director (never placed: at the level's
// origin, on the yard's middle lane) a clip the hero picks up at a bare dummy's distance sensor;
// beside it a plain second sector to leave it for and come back from. The level's database
// gains the marks and paths they use, and the mission a third objective, in the late sector.
#pragma once

#include "contentset.h"

#include <string>
#include <vector>

/// The groups written over the set: the level's (its database with the test marks), the test
/// sector in place of the first sector, the plain second sector and the late sector
/// (latesector.h).
std::vector<ContentGroup> ContentTestSectorGroups();
/// Writes them into a folder holding the set (ContentWriteGroups). Empty on success.
std::string ContentWriteTestSectors(const std::string& folder);

/// The test sector's respawn marks: name, delay in seconds and uses (0 with unlimited uses).
struct ContentTestRespawn
{
    const char* name;
    float delay;
    int32_t uses;
};
inline constexpr ContentTestRespawn kContentTestRespawns[] = {{"MK_RESPAWN01", 6.0f, 2}, {"MK_RESPAWN02", 9.0f, 0}};

/// What the level's world gains in the test sectors: a wire fence west of the building, off every
/// way the soldiers walk, tagged shoot-through (shots and sight lines pass it, walkers do not),
/// the yard's north wall behind it.
inline constexpr float kContentTestFenceLow[3] = {-1100.0f, 0.0f, 800.0f};
inline constexpr float kContentTestFenceHigh[3] = {-700.0f, 250.0f, 810.0f};

/// Where the test sector's tank stands (x, z), facing +z: east of the building, off every way the
/// soldiers walk. It keeps still until shot, then fires back at the hero.
inline constexpr float kContentTestTankAt[2] = {950.0f, 500.0f};

/// The test sector's tank in a level script: its bodies, its class and tank(name, at), which makes
/// one standing at a place; the script defines Actor and hero and imports scenaric, actors_type,
/// skills, event, pan_action and anim_set before it.
extern const char kContentTankScript[];
/// The hero made in a level script's begin(), standing at the place the expression at gives: his
/// model, families, bodies, frames, hit points and move skill, the pistol and the rifle in his
/// inventory and the rifle in his hand: lines of begin(), indented. The script imports scenaric,
/// actors_type, skills, weapon_pistol and weapon_rifle and defines Actor, BODY and STANCE before it.
std::string ContentHeroScript(const std::string& at);
/// What the tank needs in a sector's group: its skeleton, model, texture, animations, model
/// description and guns.
void ContentAddTank(ContentGroup& group);
