// Placing cases in a run: the camera's headings a run looks along by turns (its blocks), each
// case put where it starts facing its push, pushed by the keys its block needs, then left to stop,
// those that turn the camera last; and the random walk that ends each run.
#pragma once

#include "walkercases.h"
#include "walkerrun.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// The camera's headings a run looks along in turn, from the stage's own (+z): each is 15
/// degrees right of the last (the mouse moved right turns it right, toward -x).
constexpr int kHeadings = 6;
inline float BlockHeading(int block)
{
    return -15.0f * float(block);
}
/// The block whose camera heading lets keys (one, or a pair) push along a heading, and those keys;
/// -1 when none does.
int BlockFor(float push, bool pair, uint32_t* keys);

/// A case this long keeps him moving past the second after which the camera swings behind him,
/// and one at a ladder's top may take him down it, where the camera turns to look along it: the
/// run's last (Turns says which).
constexpr long kLongCase = 40;

inline bool Turns(const Case& c)
{
    return (c.frames > kLongCase && (c.pushFrames > 0 || !c.after.empty())) || (c.kind == "ladder" && c.y > 0.0f);
}

/// Places cases in a run block by block: the camera turned to each block's heading (from the one
/// it looked along), each case put where it starts facing its push, pushed, then left to stop.
/// Where he waits out the two frames before each case (the level's parking places): so far from
/// its start that being put there is a jump, which the camera takes at once (a shorter move it
/// eases, and looks the way it went).
void PlaceCases(Builder& b, const Level& level, std::vector<Case> cases, float countsPerDegree, int* block);

/// Places the shot cases (ShotCases) after the tank is destroyed: the soldiers made by the wreck,
/// then at each case the hero put where it starts, the view turned to look where he faces and
/// pitched a little down (to its lowest, then up by a measured count), crouched when the case is,
/// the round fired aimed or snapped and left to land; at last the soldiers gone and the view
/// back at the block's heading. pitchPerCount: the view's pitch, degrees, for a count of the
/// mouse down.
void PlaceShots(Builder& b, const Level& level, const std::vector<Case>& cases, float countsPerDegree,
                float pitchPerCount, int block);

/// A random walk: the hero put at a free place (on the ground, or now and then on the roof), then
/// keys and pairs held for a while, the walk key held with them now and then, a crouch or a roll
/// between them and the view turned.
void RandomWalk(Builder& b, const Level& level, std::mt19937& random, long frames, float countsPerDegree,
                const std::string& what);

} // namespace e2etest::walker
