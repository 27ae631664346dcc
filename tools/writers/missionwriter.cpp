/*
 * Builds a mission's command script as one string, from the opening command through each objective
 * to the closing one. Empty optional texts pass through Or, which puts a placeholder word in their
 * place.
 */
#include "missionwriter.h"

namespace
{
// Fields are separated by single spaces, so an empty one would leave a gap in the line instead of
// a word.
std::string Or(const std::string& text, const char* none)
{
    return text.empty() ? std::string(none) : text;
}
} // namespace

std::string MissionWriter::Write(const MissionDescription& mission)
{
    constexpr const char* kNoText = "INVALID_RESOURCE_ID";
    const std::string end = "\r\n";
    std::string out = "BeginCreateMission " + std::to_string(mission.number) + " " + Or(mission.title, kNoText) + end;
    if (!mission.signaletic.empty())
        out += "SetSignaleticForAllObjectiveActions " + mission.signaletic + end;
    for (const MissionObjectiveEntry& objective : mission.objectives)
    {
        out += "CreateObjective " + std::to_string(objective.id) + " " + objective.sector + " " +
               std::to_string(objective.category) + " " + (objective.active ? "1" : "0") + " " +
               Or(objective.description, kNoText) + " " + Or(objective.completion, kNoText) + end;
        for (int32_t needed : objective.needed)
            out += "AddNeededObjective " + std::to_string(needed) + end;
        for (const MissionActionEntry& action : objective.actions)
            out += "AddObjectiveAction " + std::to_string(action.slot) + " " + Or(action.mark, "none") + " " +
                   Or(action.actor, "none") + " " + Or(action.argument, "none") + " " + Or(action.message, kNoText) +
                   end;
        // Ends the objective begun by CreateObjective; its needed objectives and actions name no
        // objective id, so they must stand between the two.
        out += "AddObjective" + end;
    }
    return out + "EndCreateMission" + end;
}
