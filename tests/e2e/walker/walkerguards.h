// The guards' course as the walker plays it (the content tool's course of a seed, guardcourse.h) and
// the patrols' judge: each leg the course's script sends a guard on ends within its while in his
// skill's report, the level script's to read; a leg he can reach is reached (he stands at its
// point when his skill says so), one he cannot is said to be; and no guard walks on the spot for
// longer than his skill takes to say he cannot get on.
#pragma once

#include "guardcourse.h"
#include "walkerinvariants.h"
#include "walkerlevel.h"

#include <string>
#include <vector>

namespace e2etest::walker
{

/// The guards' course of a seed as the walker plays it.
Level GuardCourseLevel(uint32_t seed);

/// A line the course's script printed: the guard, the leg's number (counted from 0 over his
/// loops), what it says ("sent", "reached" or "cannot" with the skill's error code), the script's
/// frame and where he stood.
struct PatrolLine
{
    std::string guard, what;
    long leg = 0;
    int code = 0;
    long frame = 0;
    V2 at;
};
/// The course script's lines in the game's output, in order; other lines are passed over.
std::vector<PatrolLine> ReadPatrolLines(const std::string& output);

/// How near his point a guard stands when his skill says he is there: a frame's step at the
/// drives' step, with room.
constexpr float kArrived = 15.0f;
/// The slowest a guard is allowed to cover a leg (slowed by slides and crossing patrols), and the
/// time his turn and his skill's watch may add to it, for the while a leg's report must come in.
constexpr float kSlowestWalk = 50.0f;
constexpr float kLegSlack = 6.0f;
/// The while a guard's skill watches him come no nearer his point before it says he cannot, and a
/// half second.
constexpr float kWatchSeconds = 2.5f;
/// The longest a guard may walk on the spot before his skill has said he cannot get on (its watch
/// of two seconds, and a second).
constexpr float kOnTheSpotSeconds = 3.0f;

/// The patrols' judge of a run: nothing on a level without patrols.
class PatrolJudge : public RunJudge
{
public:
    /// output: the game's standard output, where the course's script printed its lines.
    PatrolJudge(const WalkRun& run, const std::vector<Seen>& frames, const std::string& output);
    std::vector<Fault> Faults(Tally* tally) const;

private:
    void JudgeLegs(const GuardCourse& course, std::vector<Fault>* faults, Tally* tally) const;
    void JudgeOnTheSpot(std::vector<Fault>* faults, Tally* tally) const;
    /// Whether another walker (the hero, a living soldier) stood at the guard's side, his body
    /// against the guard's, when the guard's skill said he cannot get on.
    bool HeldByABody(const std::string& guard, const PatrolLine& report) const;

    std::vector<Seen> mAll;
    std::vector<PatrolLine> mLines;
};

} // namespace e2etest::walker
