// The walker's shot judge: every round that ended in a run, as the game shows it (where its
// impact is, what it struck), against the content's own solids and the actors where the trace
// put them in the frame it was fired. A round ends where it first meets what is solid to it:
//   no solid lies between where it left and where it ended: the level's solids, the bodies the
//   actors carry (a destroyed tank's hull as the tank's) and the living soldiers;
//   where it ended is solid: the level (when it struck the world), a living soldier or a body the
//   actor it struck carries; never where a fallen soldier stood (his body lies where he fell),
//   never the air.
// The shot cases that fire at a wreck are walkercases.h's ShotCases.
#pragma once

#include "walkerinvariants.h"
#include "walkerscene.h"

#include <string>
#include <vector>

namespace e2etest::walker
{

/// A round grazing a face within this has not gone through it, and an impact lies a little in
/// from the face struck: the flight is judged up to this short of its end.
constexpr float kShotGraze = 2.0f;
constexpr float kShotShort = 6.0f;
/// Where a round ends lies within this of the solid it struck.
constexpr float kShotReach = 4.0f;
/// A living soldier's figure: the core no round passes (his chest and legs, from his ankles to his
/// head), and the body a round struck (50 across, 40 deep, 180 high).
constexpr float kSoldierCore = 18.0f;
constexpr float kSoldierCoreLow = 5.0f, kSoldierCoreHigh = 170.0f;
constexpr float kSoldierHalf[2] = {25.0f, 20.0f}, kSoldierHeight = 180.0f;
/// A round that passes an animated figure or vehicle within the sphere round a part of its body
/// (widened by the round's own width, a few units) is taken as striking it where it passed nearest
/// the sphere's middle: a round that struck an actor ends within this of the sphere round the body
/// the trace's model gives it (a soldier's figure, a tank's hull; its turret stands within it).
constexpr float kRoundWidth = 10.0f;

/// What the judge makes of one round.
struct ShotVerdict
{
    std::string through;   ///< the solid it went through, or ""
    std::string endsAt;    ///< what is wrong where it ended, or ""
    bool atAWreck = false; ///< it ended at a destroyed tank's hull
    bool pastTheFallen = false; ///< it passed where a fallen soldier stood
};

/// Judges a round against the level and the frame it was fired in (the actors where they stood,
/// their hit points and the bodies they carry).
ShotVerdict JudgeRound(const Level& level, const Seen& fired, const Scene& scene, const Shot& shot);

/// Judges every round that ended in a run's segments.
class ShotJudge : public RunJudge
{
public:
    ShotJudge(const WalkRun& run, const std::vector<Seen>& frames) : RunJudge(run, frames) {}

    std::vector<Fault> Faults(Tally* tally) const;

private:
    void JudgeShot(const Shot& shot, long f, FaultNotes& note, Tally* tally) const;
};

} // namespace e2etest::walker
