// Writes mission files: the console script of mission commands a level's mission runs once per
// world (BeginCreateMission, SetSignaleticForAllObjectiveActions, then per objective
// CreateObjective, its AddNeededObjective and AddObjectiveAction lines and AddObjective, then
// EndCreateMission), one command a line, each line ended by CR LF. An empty text is written as
// the reader's word for none ("INVALID_RESOURCE_ID" for texts, "none" for marks and actors).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MissionActionEntry
{
    int32_t slot = 0; ///< 0 to 14
    std::string mark;   ///< the mark the action is reached at (empty: an actor's action)
    std::string actor;  ///< the actor the action concerns
    std::string argument; ///< what the actor is told (needed with an actor)
    std::string message;  ///< the text shown when it is done
};

struct MissionObjectiveEntry
{
    int32_t id = 0; ///< its slot, 0 to 19
    std::string sector;
    int32_t category = 1; ///< from 1
    bool active = true;
    std::string description;
    std::string completion;
    std::vector<int32_t> needed; ///< objectives that open it
    std::vector<MissionActionEntry> actions;
};

struct MissionDescription
{
    int32_t number = 1;
    std::string title;
    std::string signaletic; ///< the effect constant's name in the module "fx" (empty: no line)
    std::vector<MissionObjectiveEntry> objectives;
};

struct MissionWriter
{
    static std::string Write(const MissionDescription& mission);
};
