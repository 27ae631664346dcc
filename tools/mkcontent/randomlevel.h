// Levels made at random by seed, written over a copy of the set in place of the first sector: a
// walled yard of features drawn from a seed, each turned to a heading of its own (a multiple of 15
// degrees): buildings with a door a script opens and shuts and a ladder to a roof with or without a
// parapet, towers and platforms with ladders of every height from a step to many storeys (a crate
// made on each platform's top by its edge a while in), stairs of rises round the step allowance,
// ramps, arches with their lintels and overhangs, crawl spaces, low windows and low overhangs from
// 100 to 180 high, gaps round the hero's width, thin walls and pillars, inner corners of every
// angle, crates given boxes by script (low and high, one made and one moved while he plays),
// guards posted in the doorways (at rest, or walking through them) and by the crate that moves,
// and the test sectors' tank in a clear square. The description is what a judge reads of the
// level; the groups are what the game reads.
#pragma once

#include "contentset.h"
#include "levelcontent.h"
#include "navgraphwriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// A ladder as the judge sees it: the face climbed (its middle on the ground, its outward normal,
/// its half width), its foot and its top.
struct RandomLadder
{
    std::string what;
    std::array<float, 2> middle;
    std::array<float, 2> normal;
    float half = 0.0f;
    float foot = 0.0f, top = 0.0f;
};

/// A body a level script gives a box to (LoadMoveCollisionSet): an actor named name, a box of
/// size about its place (x and z its middle, y its bottom: the ground, or a platform's top), turned
/// to its heading (degrees from +z toward +x). made: seconds into the sector at which the script
/// makes it (0 from the start). moves: where the script moves it to and back every few seconds, or
/// none.
struct RandomBody
{
    std::string name, what;
    std::array<float, 3> at;
    float heading = 0.0f;
    std::array<float, 3> size;
    float made = 0.0f;
    bool moves = false;
    std::array<float, 3> to = {};
};

/// A door in a doorway, its leaf the first sector's: its hinge, the heading its node faces (shut,
/// the leaf lies from the hinge along the heading 90 degrees to the right of it, and it swings
/// toward the heading), and the seconds it stays shut and open by turns, shut first.
struct RandomDoor
{
    std::string name;
    std::array<float, 3> hinge;
    float facing = 0.0f;
    float shut = 4.0f, open = 4.0f;
};

/// A guard the level script posts (he never sees the hero): at rest at his post, facing his
/// heading, or walking to and fro every few seconds between his post and a second place.
struct RandomGuard
{
    std::string name, what;
    std::array<float, 3> at;
    float heading = 0.0f;
    bool walks = false;
    std::array<float, 3> to = {};
};

struct RandomLevel
{
    uint32_t seed = 0;
    /// The yard's inside, x and z from -half to half.
    float half = 1480.0f;
    std::vector<LevelShape> shapes;
    std::vector<LevelPanel> panels;
    std::vector<RandomLadder> ladders;
    std::vector<RandomBody> bodies;
    std::vector<RandomDoor> doors;
    std::vector<RandomGuard> guards;
    /// Where the hero starts, on the ground in the tank's square; the tank's place and heading.
    std::array<float, 3> heroStart;
    std::array<float, 2> tankAt;
    float tankHeading = 0.0f;
    /// The tank's square (its middle is the tank's place), clear of every feature.
    float tankSquare = 0.0f;
    /// The level's path graph; none: one cell over the whole yard.
    std::vector<NavRect> graph;
    /// Lines the level's script runs after its own (its begin may be wrapped there).
    std::string script;
};

/// The level of a seed: the same for the same seed on every machine.
RandomLevel RandomLevelOf(uint32_t seed);
/// A course of deaths (deathcourse.cpp): slopes of 20, 40, 58 and 70 degrees, a ramp and an open
/// stair with open sides, a spiral stair, a bridge 50 wide between two towers, a watchtower and roofs
/// over drops 55 and 65 deep, with guards posted where each dies (RandomGuard.what says how he is
/// put), and two guards on the ground a crate is made over and moved over. Another seed than 0
/// draws the slopes, widths and heights, and where and which way each guard stands.
RandomLevel DeathCourseLevel(uint32_t seed = 0);
/// A course of ladders from a step to many storeys (80, 100, 120, 200, 260, 370, 450 and 600 high),
/// each up the south face of a tower turned 45 degrees more than the last, so that they look every
/// way; the 260 and the 450 towers' roofs have parapets, with a gap at the ladder's top.
RandomLevel LadderCourseLevel();
/// A course of room by his head: a crawl space 140 high and 120 deep (a crouched hero's head passes
/// under it, a standing one's does not), a low window 125 high (neither passes) and an overhang 190
/// high (a standing hero's head passes under it), each walked into along +z from z = -150.
RandomLevel PostureCourseLevel();
/// A course of ledges a drop of the ground snap's reach leads off: platforms 64 high turned 0, 25
/// and 50 degrees at x = -800, -300 and 200 (z = 300, 240 wide), and a ramp up to 200 at x = 800
/// rising toward 115 degrees (200 wide, 300 long), each walked off north; and a guard walking to and
/// fro between a post on a fourth platform (at 800, -300, turned 25 degrees) and the ground north of
/// it; and guards walking to and fro between the ground and the top of a rise 68 high (at -1100,
/// -300) and one 76 high (at -600, -300), each 200 wide turned 40 degrees, from posts 60 west and
/// 200 south of their middles. He starts at the first platform's top's height, his middle 3 north
/// of its edge.
RandomLevel LedgeCourseLevel();
/// The yard alone: its ground and walls, the tank at (0, -1000) in a square 700 wide, the hero
/// starting north of it; a course adds its own features.
RandomLevel YardLevel();
/// A course of room over his head (headroomcourse.cpp), each feature walked into along +z from
/// z = -150: a crawl space 140 high (x -1260 to -1100, z 0 to 240, its slab 30 thick); corridors
/// 160 wide whose floor rises 17 degrees from their mouth at z = 0 to z = 300, under a flat ceiling
/// 190 over the mouth (at x = -800), a flat one 165 over it (x = -400) and one stepped up 100 by 100
/// as the floor rises, 215 over the floor where each step begins (x = 0); a tower 300 high with a
/// ladder up its south face (x 370 to 430, its face at z = 90) under an awning 150 high over its
/// foot (z -10 to 90), and one beside it in the open (x 650 to 710, its face at z = 90); and a platform (PLATFORM, 160 square and 20 thick, its bottom 260 high at
/// x = 900, z = 0) for a script to lower on to him. He starts before the crawl space.
RandomLevel HeadroomCourseLevel();
/// The groups written over the set for it: the level's (its world, and a graph over the whole
/// yard) and the first sector's (its script, the tank, the crates' models).
std::vector<ContentGroup> ContentRandomLevelGroups(const RandomLevel& level);
/// Writes them into a folder holding the set (ContentWriteGroups). Empty on success.
std::string ContentWriteRandomLevel(const std::string& folder, uint32_t seed);
