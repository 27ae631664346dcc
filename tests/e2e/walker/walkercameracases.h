// The camera's cases: spots the hero stands still at (before a face, in a corner, at a door,
// under a slab's edge over his head and just out from under it, at a ladder's top) while the view
// turns half a turn at once, then a whole turn in steps, pitched up and down at each (his back to
// the wall among them), up and down as far as it goes, then aiming and crouched a quarter turn
// at a time, up and down at each. A new kind of spot is added to CameraSpots.
#pragma once

#include "walkerlevel.h"
#include "walkerrun.h"

#include <cstdint>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// A spot the hero stands still at while the view turns.
struct CameraSpot
{
    std::string kind; ///< "wall", "corner", "door", "overhang", "ladder top"
    std::string what;
    V2 at;
    float y = 0.0f;
};

/// Whether he can stand at p on what lies at y: ground under his middle and his body (a 35
/// stance, a little more) clear of every solid from his knees to his head; on a level made at
/// random, clear of where its crates come and of the tank's square, where the tank turns and
/// drives; in the test sectors, of where the tank stands once driven.
bool Standable(const Level& level, V2 p, float y);

/// The spots of a level: before each face, in each corner (its middle, outer and inner), under
/// each slab's edges whose underside is above his head (lintels, roofs, overhangs) and just out
/// from under it; before each door, in its doorway and behind it.
std::vector<CameraSpot> CameraSpots(const Level& level);

/// Frames a standing case lasts (at the drives' step).
constexpr long kStandFrames = 110;

/// Places the standing cases at the end of a run: a few spots of each kind drawn by the seed, the
/// hero put at each facing a drawn way, then the view turned half a turn at once, a whole turn in
/// twelve steps with a pitch now and then, and at last pitched up and down as far as it goes.
/// The view's heading is left turned: the run's other cases come first.
void PlaceStandingTurns(Builder& b, const Level& level, uint32_t seed, float countsPerDegree, const std::string& name,
                        int perKind = 1);

} // namespace e2etest::walker
