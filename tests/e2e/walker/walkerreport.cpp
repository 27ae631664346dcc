// What the walker writes of its runs (walkerreport.h).
#include "walkerreport.h"

#include <cstdio>

namespace e2etest::walker
{

// Turns the counts, faults, plans and solids of finished runs into plain text, each function
// building a string from its arguments alone. A fault's invariant number indexes kInvariantNames,
// so it must lie from 0 to kInvariants - 1. One record is one line, which holds only while the
// names and texts put in have no line break of their own.
std::string Summary(size_t runs, const Tally& tally, const std::vector<Fault>& faults,
                    const std::vector<std::string>& skipped)
{
    std::string summary = "walker: " + std::to_string(runs) + " runs, " + std::to_string(tally.segments) + " cases (";
    for (const auto& [kind, n] : tally.kinds)
        summary += kind + " " + std::to_string(n) + " ";
    summary += ")\n";
    for (int i = 0; i < kInvariants; ++i)
    {
        // Counted afresh from the faults, so an invariant without any still gets its line, with 0
        // cases failed.
        long n = 0;
        for (const Fault& f : faults)
            n += f.invariant == i ? 1 : 0;
        summary += "  " + std::string(kInvariantNames[i]) + ": " + std::to_string(tally.judged[i]) + " judged, " +
                   std::to_string(n) + " cases failed\n";
    }
    // The size is made signed before it is taken away: 2 pushed with 1 off its heading gives 1 of
    // 2.
    summary +=
        "  pushed as meant (within 20 degrees): " + std::to_string(tally.pushed - long(tally.offHeading.size())) +
        " of " + std::to_string(tally.pushed) + " cases\n";
    for (const std::string& s : skipped)
        summary += "  skipped: " + s + "\n";
    return summary;
}

std::string FaultLines(const std::vector<Fault>& faults)
{
    std::string report;
    for (const Fault& f : faults)
        report += "[" + std::string(kInvariantNames[f.invariant]) + "] " + f.run + ", " + f.segment + ": frame +" +
                  std::to_string(f.frame) + " (" + std::to_string(f.frames) + " frames): " + f.text + "\n";
    return report;
}

std::string CasesText(const WalkRun& run)
{
    std::string cases;
    // The camera's fraction is cut toward zero, so -22.5 would read -22.
    for (const Segment& segment : run.segments)
        cases += std::to_string(segment.from) + ".." + std::to_string(segment.to) + " keys " + KeyNames(segment.keys) +
                 " camera " + std::to_string(int(segment.camera)) + ": " + segment.what + "\n";
    return cases;
}

std::string LevelText(const Level& level)
{
    std::string solids;
    for (const Box& box : level.boxes)
    {
        char line[160];
        std::snprintf(line, sizeof line, "%s: from %.1f to %.1f over", box.what.c_str(), double(box.low),
                      double(box.high));
        // Added before the corners write over the same buffer.
        solids += line;
        for (const V2& c : box.corners)
        {
            std::snprintf(line, sizeof line, " %.1f %.1f (top %.1f)", double(c.x), double(c.z), double(box.Top(c)));
            solids += line;
        }
        solids += "\n";
    }
    return solids;
}

} // namespace e2etest::walker
