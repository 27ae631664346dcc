// The guards' course and the patrols' judge (walkerguards.h).
#include "walkerguards.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace e2etest::walker
{
namespace walkerguards
{
/// The soldiers' move states whose legs walk: along a path (the walk, the patrol's and the seeking
/// walks, the run, the aimed walk) and the strafes that loop.
bool Walking(int move)
{
    return move == 11 || move == 12 || move == 13 || move == 26 || move == 22 || move == 18 || move == 19;
}

// Only fault texts use these words; the last branch takes whatever value is none of the three
// named.
const char* ReachName(Reach reach)
{
    return reach == Reach::Must          ? "he can get there"
           : reach == Reach::UnlessABody ? "he can get there unless a walker holds him"
           : reach == Reach::Cannot      ? "he cannot get there"
                                         : "either";
}

/// How near another walker's middle stands to a guard whose body he holds: their bodies' 35 and
/// 40 round their middles, and room.
constexpr float kHeldByABody = 90.0f;
} // namespace walkerguards

// The level keeps a shared hold on the course it was made from, so the judge can later read the
// patrols from the level itself. PatrolJudge::Faults judges nothing on a level that lacks it.
Level GuardCourseLevel(uint32_t seed)
{
    auto course = std::make_shared<const GuardCourse>(GuardCourseOf(seed));
    Level level = MadeLevel(course->level, "the guards' course of seed " + std::to_string(seed));
    level.course = course;
    return level;
}

// Takes lines such as "patrol G leg 3 cannot 4 frame 120 at 10.0 20.0", giving leg 3, code 4,
// frame 120 and the place 10, 20. A line that does not parse to its end is dropped whole, so no
// half-read line reaches the judge. The order of the output is kept, and JudgeLegs relies on it to
// pair a sending with its report.
std::vector<PatrolLine> ReadPatrolLines(const std::string& output)
{
    std::vector<PatrolLine> lines;
    std::istringstream in(output);
    for (std::string text; std::getline(in, text);)
    {
        // Searching backward from position 0 can match only at the line's start, so this is a test
        // of the prefix.
        if (text.rfind(kGuardCourseLine, 0) != 0)
            continue;
        // The widths in the format below, 63 and 15, leave each buffer room for its closing zero.
        char guard[64] = {}, what[16] = {};
        PatrolLine line;
        if (std::sscanf(text.c_str(), "patrol %63s leg %ld %15s", guard, &line.leg, what) != 3)
            continue;
        line.guard = guard;
        line.what = what;
        const char* rest = std::strstr(text.c_str(), what) + std::strlen(what);
        // The code stands right after the word, and reading stops at the space behind it; other
        // reports keep the line's default code.
        if (line.what == "cannot")
            line.code = std::atoi(rest);
        const char* frame = std::strstr(rest, " frame ");
        if (!frame || std::sscanf(frame, " frame %ld at %f %f", &line.frame, &line.at.x, &line.at.z) != 3)
            continue;
        lines.push_back(line);
    }
    return lines;
}

PatrolJudge::PatrolJudge(const WalkRun& run, const std::vector<Seen>& frames, const std::string& output)
    : RunJudge(run, frames), mAll(frames), mLines(ReadPatrolLines(output))
{
}

std::vector<Fault> PatrolJudge::Faults(Tally* tally) const
{
    std::vector<Fault> faults;
    if (!mRun.level || !mRun.level->course)
        return faults;
    JudgeLegs(*mRun.level->course, &faults, tally);
    JudgeOnTheSpot(&faults, tally);
    return faults;
}

// Pairs each sending with the guard's report of that leg, then checks the report's time first and
// its truth after. A leg yields one fault at most, and a patrol with no sending at all yields one
// of its own.
void PatrolJudge::JudgeLegs(const GuardCourse& course, std::vector<Fault>* faults, Tally* tally) const
{
    using namespace walkerguards;
    const long last = mAll.empty() ? 0 : mAll.back().since;
    // A run that gives no frame time is judged at 15 frames a second.
    const float perFrame = mRun.frameSeconds > 0.0f ? mRun.frameSeconds : 1.0f / 15.0f;
    char text[400];
    for (const GuardPatrol& patrol : course.patrols)
    {
        const std::string segment = patrol.name + ", " + patrol.what;
        bool sent = false;
        for (size_t i = 0; i < mLines.size(); ++i)
        {
            const PatrolLine& line = mLines[i];
            if (line.guard != patrol.name || line.what != "sent" || patrol.legs.empty())
                continue;
            sent = true;
            // The script's leg number may run on past the patrol's list and wraps round it: with
            // three legs, leg 5 is the one at index 2. The test for an empty list above keeps this
            // from dividing by zero.
            const GuardLeg& leg = patrol.legs[size_t(line.leg) % patrol.legs.size()];
            const V2 point = {leg.to[0], leg.to[2]};
            // His skill's report of the leg: the next line of his that is not a sending.
            const PatrolLine* report = nullptr;
            // The leg's number must match as well, so a report of the next leg is not taken for a
            // missing one of this leg.
            for (size_t j = i + 1; j < mLines.size() && !report; ++j)
                if (mLines[j].guard == patrol.name && mLines[j].leg == line.leg && mLines[j].what != "sent")
                    report = &mLines[j];
            // The straight way at the slowest walk, plus the slack, rounded up to whole frames:
            // 8.05 s at 15 frames a second is 120.75, so 121 frames after the sending.
            const float seconds = Length(point - line.at) / kSlowestWalk + kLegSlack;
            const long within = line.frame + long(std::ceil(seconds / perFrame));
            char leg0[200];
            std::snprintf(leg0, sizeof leg0, "leg %ld (%s, %s) from %.1f %.1f to %.1f %.1f sent at frame %ld",
                          line.leg, leg.graph ? "by the path graph" : "straight", ReachName(leg.reach),
                          double(line.at.x), double(line.at.z), double(point.x), double(point.z), line.frame);
            if (!report)
            {
                // A leg sent too near the run's end to have had its while is not judged.
                if (last < within)
                    continue;
                ++tally->judged[kPatrolReport];
                std::snprintf(text, sizeof text, "%s: no report of his skill in %.1f s", leg0, double(seconds));
                faults->push_back({kPatrolReport, mRun.name, segment, line.frame, 1, text});
                continue;
            }
            // The first test that holds names the fault, so a late report is called late whatever
            // it says. A leg that may go either way is still held to the time, to standing near
            // the point when "reached", and to code 3 or 4 when "cannot". One passable unless a
            // walker holds him needs code 4 and a body near.
            ++tally->judged[kPatrolReport];
            const char* wrong = nullptr;
            const float off = Length(report->at - point);
            if (report->frame > within)
                wrong = "reported late";
            else if (report->what == "reached" && leg.reach == Reach::Cannot)
                wrong = "said he got to a point he cannot";
            else if (report->what == "reached" && off > kArrived)
                wrong = "said he got there, standing away from it";
            else if (report->what == "cannot" && leg.reach == Reach::Must)
                wrong = "said he cannot get to a point he can";
            else if (report->what == "cannot" && report->code != 3 && report->code != 4)
                wrong = "said he cannot for no stop of his walk";
            else if (report->what == "cannot" && leg.reach == Reach::UnlessABody &&
                     (report->code != 4 || !HeldByABody(patrol.name, *report)))
                wrong = "said he cannot get past where no walker's body held him";
            if (!wrong)
                continue;
            std::snprintf(text, sizeof text, "%s: %s (%s %d at frame %ld at %.1f %.1f, %.1f from the point)", leg0,
                          wrong, report->what.c_str(), report->code, report->frame, double(report->at.x),
                          double(report->at.z), double(off));
            faults->push_back({kPatrolReport, mRun.name, segment, report->frame, 1, text});
        }
        // The frame is 0 here, as there is no sending to date the fault by.
        if (!sent)
            faults->push_back({kPatrolReport, mRun.name, segment, 0, 1, "the course's script never sent him"});
    }
}

// One frame of the watched while with a body near is enough; the body need not stay there
// throughout.
bool PatrolJudge::HeldByABody(const std::string& guard, const PatrolLine& report) const
{
    using namespace walkerguards;
    // In the while his skill watched him come no nearer before it said so (the script counts its
    // frames from the sector's start, the trace from the stage's: a frame or two apart).
    const float perFrame = mRun.frameSeconds > 0.0f ? mRun.frameSeconds : 1.0f / 15.0f;
    const long watched = long(std::ceil(kWatchSeconds / perFrame));
    for (const Seen& s : mAll)
    {
        if (s.since < report.frame - watched || s.since > report.frame + 4)
            continue;
        // The hero's body counts as a walker's does. Of the others, only living ones on the patrol
        // skill count, and never the guard himself, who would always be near his own report.
        if (s.hero && Length(s.Ground() - report.at) < kHeldByABody)
            return true;
        for (const Other& o : s.others)
            if (o.name != guard && o.skill == "MS_PNJMOVE" && o.hp > 0 &&
                Length(V2{o.at[0], o.at[2]} - report.at) < kHeldByABody)
                return true;
    }
    return false;
}

// Follows each living patrol walker from frame to frame, by name, and notes one who stays in a
// walking state within 2 units of one place for longer than the while allowed.
void PatrolJudge::JudgeOnTheSpot(std::vector<Fault>* faults, Tally* tally) const
{
    using namespace walkerguards;
    const float perFrame = mRun.frameSeconds > 0.0f ? mRun.frameSeconds : 1.0f / 15.0f;
    const long most = long(std::ceil(kOnTheSpotSeconds / perFrame));
    // Per guard: where and since when he has walked without getting anywhere.
    struct Spell
    {
        V2 at;
        long since = -1;
        bool noted = false;
    };
    std::map<std::string, Spell> spells;
    char text[300];
    for (const Seen& s : mAll)
        for (const Other& o : s.others)
        {
            if (o.skill != "MS_PNJMOVE" || o.hp <= 0)
                continue;
            ++tally->judged[kPatrolReport];
            Spell& spell = spells[o.name];
            const V2 at = {o.at[0], o.at[2]};
            // The distance is taken from where the spell began, not from the last frame, so slow
            // headway counts: at half a unit a frame he is 2.5 off at the fifth frame and a new
            // spell starts. A guard first seen has since at -1 and always comes in here.
            if (!Walking(o.move) || spell.since < 0 || Length(at - spell.at) > 2.0f)
            {
                // A guard who stands gets -1, so his spell starts only at the first frame he walks
                // again.
                spell = {at, Walking(o.move) ? s.since : -1, false};
                continue;
            }
            if (spell.noted || s.since - spell.since <= most)
                continue;
            // One fault a spell; a new spell clears this, so the same guard can be noted again
            // elsewhere.
            spell.noted = true;
            std::snprintf(text, sizeof text, "%s walks on the spot at %.1f %.1f in move state %d since frame %ld",
                          o.name.c_str(), double(at.x), double(at.z), o.move, spell.since);
            faults->push_back({kPatrolReport, mRun.name, o.name + " walking on the spot", spell.since, 1, text});
        }
}

} // namespace e2etest::walker
