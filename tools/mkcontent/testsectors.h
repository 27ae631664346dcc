// Test sectors: content the tests write over a copy of the set, for what the first sector does
// not hold. In place of the first sector, a sector whose director sends reinforcements from
// respawn marks, whose boxes raise the alarm (alarm and ambush marks taken and held, music, the
// screen's fade), give papers to the hero's contextual action and ask for them, whose soldiers
// search marks a mark request finds, and beyond the director (never placed: at the level's
// origin, on the yard's middle lane) a clip the hero picks up at a bare dummy's distance sensor;
// beside it a plain second sector to leave it for and come back from. The level's database
// gains the marks and paths they use.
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
