// The guards' course: walls turned at angles drawn from a seed, each with a doorway 90 wide that a
// guard is sent through again and again from offsets up to the doorway's half width and a little
// past it (straight, or by the path graph); patrols that cross at a doorway and at a pillar's
// corner, where the hero is stood in their way too; a door's leaf that shuts and opens across a
// doorway, a crate on a guard's line, rises of 68 (stepped up on to) and 76 (too high) and a wall
// with no way through. Its level script walks each patrol leg by leg as a mission's script does: it
// waits for his skill's report of each leg (he is there, or he cannot get there) before it sends
// him on, and prints each report. Seed 0 is the course the faults were found on: the walls turned
// 37 degrees, guards sent from 54 off the doorway's axis.
#pragma once

#include "randomlevel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// Whether a leg's point can be reached: he must get there (a report that he cannot is a fault);
/// he must unless another walker's body holds him (a patrol crossing his way head-on beside a
/// pillar: then his skill must say a body stops him); he cannot (he must say so); or either (a door
/// may stand shut in his way).
enum class Reach
{
    Must,
    UnlessABody,
    Cannot,
    Either,
};

/// A leg of a patrol: the point he is sent to, straight (target_path.NoAstar) or by the path graph
/// (target_path.Astar), and whether it can be reached.
struct GuardLeg
{
    std::array<float, 3> to = {};
    bool graph = false;
    Reach reach = Reach::Must;
};

/// A guard the course's script walks: from his post, his legs in turn (again from the first after
/// the last when he loops), the first sent a number of seconds into the sector.
struct GuardPatrol
{
    std::string name, what;
    std::array<float, 3> at = {};
    std::vector<GuardLeg> legs;
    float start = 1.0f;
    bool loops = false;
};

/// Where the hero is stood in the patrols' way (the walker puts him there, facing his heading, from
/// and to these seconds into the sector), and what for.
struct GuardCourseStand
{
    std::string what;
    std::array<float, 3> at = {};
    float heading = 0.0f;
    float from = 0.0f, to = 0.0f;
};

struct GuardCourse
{
    RandomLevel level;
    std::vector<GuardPatrol> patrols;
    std::vector<GuardCourseStand> stands;
};

/// The course of a seed: the same for the same seed on every machine.
GuardCourse GuardCourseOf(uint32_t seed);
/// The lines the course's script prints, "patrol <name> leg <n> <what> frame <f> at <x> <z>": what
/// is "sent", "reached" or "cannot <error>" (the skill's error code); frames counted from the
/// sector's start, one a frame.
constexpr const char* kGuardCourseLine = "patrol ";
