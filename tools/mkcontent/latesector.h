// The late sector: a test sector whose level script loads its scenario data and its event-box set
// a second after its start, as a later phase of a level does, then makes a sentry kept with the
// sector and sends reinforcements from the respawn marks.
#pragma once

#include "contentset.h"

#include <vector>

/// The sector's id.
inline constexpr const char* kContentLateSector = "W1L1S03";
/// Where the sentry stands when made, and his post.
inline constexpr float kContentLateSentry[2][2] = {{600.0f, -250.0f}, {-700.0f, 1000.0f}};

/// Its groups: the sector's (level script and box set) and its label group without pages.
std::vector<ContentGroup> ContentLateSectorGroups();
