// What the walker writes of its runs: the summary it prints (what was judged, how many cases
// failed by invariant), a line per fault for the report, and the files a kept run leaves beside
// its drive and traces (its cases, its level's solids).
#pragma once

#include "walkerinvariants.h"
#include "walkerlevel.h"
#include "walkerrun.h"

#include <cstddef>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// What was judged over the runs, then how many cases failed by invariant, the cases pushed as
/// meant and those skipped.
std::string Summary(size_t runs, const Tally& tally, const std::vector<Fault>& faults,
                    const std::vector<std::string>& skipped);
/// One line per fault: the invariant, the run and case, the frame and for how many frames, what
/// the hero did.
std::string FaultLines(const std::vector<Fault>& faults);
/// A kept run's cases: each segment's frames, keys, camera heading and what it is.
std::string CasesText(const WalkRun& run);
/// A kept run's level: each solid from its bottom to its top over its corners.
std::string LevelText(const Level& level);

} // namespace e2etest::walker
