// The late sector: a test sector whose level script loads its scenario data and its event-box set
// a second after its start, as a later phase of a level does, then makes a sentry kept with the
// sector and sends reinforcements from the respawn marks.
#pragma once

#include "contentset.h"

#include <cstdint>

#include <vector>

/// The sector's id.
inline constexpr const char* kContentLateSector = "W1L1S03";
/// Where the sentry stands when made, and his post.
inline constexpr float kContentLateSentry[2][2] = {{600.0f, -250.0f}, {-700.0f, 1000.0f}};

/// The sector's own scenario database ("W1L1S03_SCE"), which a level script may load in place of
/// the level's: its respawn marks, one named as one of the level's database (kContentTestRespawns)
/// with other uses and delay.
struct ContentLateRespawn
{
    const char* name;
    float delay;
    int32_t uses;
    float at[2];
};
inline constexpr ContentLateRespawn kContentLateRespawns[] = {{"MK_RESPAWN01", 4.0f, 3, {-400.0f, 1000.0f}},
                                                               {"MK_RESPAWN03", 2.0f, 1, {400.0f, 1000.0f}}};

/// The sector's second box set ("W1L1S03_GATE_YB"): boxes the hero alone runs, east of the yard, at
/// (x, z); the first two one-shot, the third run at every entry.
inline constexpr float kContentLateGates[3][2] = {{900.0f, -700.0f}, {900.0f, -400.0f}, {900.0f, -100.0f}};
/// Its box across the yard that sends the sentry to his post (x, z): one-shot.
inline constexpr float kContentLateYard[2] = {0.0f, -350.0f};

/// Its groups: the sector's (level script, box sets, scenario database) and its label group
/// without pages.
std::vector<ContentGroup> ContentLateSectorGroups();
