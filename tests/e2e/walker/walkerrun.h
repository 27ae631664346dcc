// A run's plan: the segments judged together (a case, a walk, a spot the view turns at), the
// drive's lines and what they hold each frame (the keys, the mouse, the crouches, the frames the
// walker's own hand moves him), the builder that writes them frame by frame from the stage's
// entry, and the level script's part of the run (the hero put where each segment starts, the
// door opened, the tank driven or turned).
#pragma once

#include "walkerlevel.h"

#include "testsectors.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace e2etest::walker
{

/// A stretch of a run judged together: the hero put at its first frame (when place), its keys,
/// judged through its last.
struct Segment
{
    std::string kind; ///< "face", "corner", "ladder", "door", "tank", "crate", "turn", "camera", "walk"
    std::string what; ///< the case as a player says it
    long from = 0, to = 0;
    bool place = false;
    std::string frameOf; ///< "" for the world, "TANK" for the tank's own frame (x left, z ahead)
    float at[3] = {};
    float facing = 0.0f; ///< heading (in that frame)
    uint32_t keys = 0;   ///< the push, as planned
    float camera = 0.0f; ///< the camera's heading, as planned
};

/// One game run of the walker: its level, its step, its segments and its drive's and script's lines.
struct WalkRun
{
    std::string name;
    const Level* level = nullptr;
    long step = 2500000;            ///< the drive's frame step
    float frameSeconds = 1.0f / 15; ///< the game's frame time at that step
    std::vector<Segment> segments;
    std::vector<std::string> lines;            ///< the drive's lines after the keys to the stage
    std::vector<std::string> places;           ///< the script's WALK entries
    std::vector<std::string> actions;          ///< the script's WALK_DO entries
    std::string script;                        ///< the run's own part of the level script, last
    std::map<long, uint32_t> held;             ///< keys held (drive side) at each frame
    std::set<long> handled;                    ///< frames the walker's own hand moves him (not judged)
    std::set<long> crouches;                   ///< frames C is pressed (he crouches or stands up)
    std::map<long, std::pair<int, int>> mouse; ///< the mouse's moves (right, down) at each frame
    long end = 0;                              ///< the last stage frame
    /// The view's pitch for a count of the mouse down, degrees, standing and aiming (the zoomed
    /// lens turns slower), as measured; 0 where not measured (the pitch's size is not judged).
    float pitchPerCount = 0.0f, aimedPitchPerCount = 0.0f;
};

/// A move of the mouse down (positive) or up (negative) by these counts, drawn from a frame
/// number so that a plan needs no generator of its own: about 15 degrees of pitch either way.
inline int PitchCountsAt(long frame)
{
    const uint32_t h = uint32_t(frame) * 2654435761u;
    return int((h >> 16) % 301u) - 150;
}

/// Builds a run frame by frame from the stage's entry.
class Builder
{
public:
    /// scale: frames of the run's step to one frame of the drives' step (4 at 1/60 s).
    Builder(WalkRun* run, long start, long scale = 1) : mRun(run), mCursor(start), mScale(scale) {}
    long Cursor() const { return mCursor; }
    /// Frames of the drives' step in the run's.
    long Frames(long n) const { return n * mScale; }
    void Wait(long frames) { mCursor += frames; }
    void WaitUntil(long frame) { mCursor = std::max(mCursor, frame); }
    void Line(long at, const std::string& what) { mRun->lines.push_back("on 6 +" + std::to_string(at) + " " + what); }
    /// The mouse moved right (dx) and down (dy) by counts at frame at.
    void Mouse(long at, int dx, int dy = 0);
    /// A key pressed at frame at (C crouches him or stands him up).
    void Click(long at, const char* key);
    /// The keys held from frame at for n frames.
    void Hold(long at, uint32_t keys, long n);
    /// The hero out of whatever he was doing (a ladder, a crouch): the scenario's hand over him
    /// taken and given back.
    void Reset();
    /// The same in the two frames before frame at, without moving the cursor.
    void ResetBefore(long at);
    /// A segment starting at the cursor: the hero put there when place.
    Segment& Begin(Segment segment);
    /// The hero put at a place of the world at frame at, outside any segment.
    void Put(long at, V2 p, float y, float heading);
    /// What the level script does at frame at (WALK_DO: the door opened, the tank driven or turned).
    void Action(long at, const char* what) { mRun->actions.push_back(std::to_string(at) + ": '" + what + "', "); }
    /// Ends the current segment before the cursor.
    void End();

private:
    WalkRun* mRun;
    long mCursor;
    long mScale;
};

// ---- The level script's part ------------------------------------------------------------------

/// The level script's part of a run: God-like calm (the soldiers see nothing), the hero put at
/// each WALK frame (in the world, or in the tank's frame: x to its left, z ahead), and the
/// WALK_DO actions: the door opened, the tank driven south (turning about first, to TANK_DRIVE,
/// given in the test sectors) or turned or driven toward a point of its own frame.
std::string RunScript(const WalkRun& run);

/// Where the test sectors' tank is driven: south along its own line, so it turns about first.
constexpr float kTankDrive[2] = {kContentTestTankAt[0], -650.0f};

} // namespace e2etest::walker
