// The frame trace as the walker reads it: each frame of the stage's first entry, where the game
// put the hero (his place, facing, state, animation and head), the camera (its place and the way
// it looks) and every other actor the trace lists (place, facing, hit points, skill).
#pragma once

#include "walkerplane.h"

#include <array>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// Another actor of a frame: where it stands and faces (placed when the trace says), its hit points,
/// its skill and, for a figure, where its head is drawn.
struct Other
{
    std::string name, skill;
    float at[3] = {};
    V2 right{1.0f, 0.0f};
    int hp = 0;
    int move = -1; ///< its move player's state, where the trace says
    bool placed = false;
    bool head = false; ///< its head's place read
    float headAt[3] = {};
    /// Dead, or down with his head low: every other bone where it is drawn.
    std::vector<std::array<float, 3>> limbs;
};

/// A round that ended in a frame, as the game shows it: who fired it, the frame it left in (-1 when
/// not known), where it left and where it ended (its impact), and what it struck there: the world
/// ('w'), an actor ('a', named) or nothing within its flight ('o').
struct Shot
{
    std::string shooter, hit;
    long fired = -1;
    float from[3] = {}, end[3] = {};
    char kind = 'o';
};

/// One frame of the stage as the trace says the game left it.
struct Seen
{
    long since = 0;
    bool hero = false;
    float at[3] = {};
    V2 right{1.0f, 0.0f};
    int state = -1;
    int move = -1;       ///< the move player's state (its animation)
    float camera = 0.0f; ///< the camera's heading
    bool seen = false;   ///< the camera's place and way read (walkercamera.h judges them)
    float eye[3] = {}, look[3] = {};
    bool head = false; ///< his head's place read
    float headAt[3] = {};
    int hp = 1;
    std::vector<std::array<float, 3>> limbs; ///< as an Other's
    std::vector<Other> others; ///< every actor but him
    std::vector<Shot> shots;   ///< the rounds that ended in the frame
    V2 Ground() const { return {at[0], at[2]}; }
    V2 Forward() const { return ForwardOfRight(right); }
};

/// The frames of the stage's first entry, in order; a line of another entry or not a frame's is
/// passed over.
std::vector<Seen> ReadFrames(const std::string& text);

} // namespace e2etest::walker
