// Levels the content tool makes at random by seed, walked as the first sector is (walkerplay.h
// plays and judges the runs); CI plays seed 1. WALKER_CASES and WALKER_LADDERS choose how much of
// each level is walked, besides walker_test.cpp's WALKER_ variables.
#include "walkerplay.h"

#include "tankcontent.h"

#include <deque>
#include <tuple>

namespace e2etest::walker
{
namespace walkerrandom_test
{
namespace
{

/// Frames a run over a level made at random holds at most: longer than the first sector's, so
/// that a level takes few game runs.
constexpr long kRandomRunFrames = 2400;

// Levels made at random by seed (the content tool's generator), walked as the first sector is:
// a share of every face and corner (WALKER_CASES of them, 120 by default), the ladders (the lowest
// and the tallest, WALKER_LADDERS=0 every one) climbed from their foot and their top and met
// otherwise, every doorway walked through both ways and stood in while its door swings, the
// crates made and moved on to him, the tank's hull met in its frame, stood beside as it turns on
// the spot and stood ahead of as it drives, then its wreck met; the crawl spaces and low windows
// gone through crouched and the low overhangs gone under; a random walk ends each run. The guards
// posted in doorways and where crates come, and those walking through doorways, are judged in
// every frame. Besides the first walk's invariants: never inside a body whatever moves, whoever
// he is; never put off the ground by a body; his feet never under the floor, no frame carrying
// him farther than the run or the roll can.
TEST_F(Walker, LevelsMadeAtRandomWalkedEverywhereKeepTheHeroWhereAPlayerExpects)
{
    const float countsPerDegree = CountsPerDegree();
    const Level hull = HullLevel();
    const long budget = FromEnvironment("WALKER_CASES", 120), ladderBudget = FromEnvironment("WALKER_LADDERS", 2);
    std::deque<Level> levels, placing;
    std::vector<Planned> plans;
    std::vector<std::string> skipped;
    for (const uint32_t seed : Seeds())
    {
        levels.push_back(RandomWalkerLevel(seed));
        const Level& level = levels.back();
        placing.push_back(WithStillCrates(level));
        const Level& place = placing.back();
        std::mt19937 random(seed * 7919u + 17u);
        const std::string tag = "walker-random-" + std::to_string(seed) + "-";
        // Faces and corners, a share drawn by the seed.
        std::vector<Case> cases = FaceCases(place, seed, random);
        for (Case& c : CornerCases(place, seed))
            cases.push_back(c);
        // Near a ladder's top on its roof a face's case may take him down the ladder, where the
        // camera turns to look along it: the ladder's own cases go there. None starts where a
        // crate comes.
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [&](const Case& c)
                                   {
                                       return NearACrateThatComes(level, c.start) ||
                                              std::any_of(level.ladders.begin(), level.ladders.end(),
                                                          [&](const Ladder& l) {
                                                              return c.y > l.foot + kStep &&
                                                                     Length(c.start - l.middle) < l.half + 150.0f;
                                                          });
                                   }),
                    cases.end());
        std::shuffle(cases.begin(), cases.end(), random);
        if (budget > 0 && cases.size() > size_t(budget))
            cases.resize(size_t(budget));
        // The doorways, through them both ways and stood in while the door swings (it stays shut
        // and open four seconds or so by turns).
        for (size_t i = 0; i < level.doorways.size(); ++i)
        {
            const auto& [middle, way] = level.doorways[i];
            for (const float sign : {1.0f, -1.0f})
            {
                Case c;
                c.kind = "door";
                c.what = "DOOR" + std::to_string(i + 1) + "'s doorway walked through from " +
                         (sign > 0 ? "outside" : "inside");
                c.start = middle - way * (90.0f * sign);
                c.push = c.facing = HeadingOf(way * sign);
                c.frames = 38, c.pushFrames = 35;
                cases.push_back(c);
            }
            Case c;
            c.kind = "door";
            c.what = "DOOR" + std::to_string(i + 1) + "'s doorway stood in while its door swings";
            c.start = middle;
            c.push = c.facing = HeadingOf(way);
            c.frames = 100, c.pushFrames = 0;
            cases.push_back(c);
        }
        // Ladders: the lowest and the tallest (or every one), each climbed from its foot and from
        // its top to the other end, and met one other way at its foot.
        std::vector<const Ladder*> ladders;
        for (const Ladder& l : level.ladders)
            ladders.push_back(&l);
        std::sort(ladders.begin(), ladders.end(),
                  [](const Ladder* a, const Ladder* b) { return a->top - a->foot < b->top - b->foot; });
        if (ladderBudget > 0 && ladders.size() > size_t(ladderBudget))
        {
            std::vector<const Ladder*> ends = {ladders.front(), ladders.back()};
            for (size_t i = 1; ends.size() < size_t(ladderBudget) && i + 1 < ladders.size(); ++i)
                ends.push_back(ladders[i]);
            ladders = ends;
        }
        for (size_t i = 0; i < ladders.size(); ++i)
        {
            std::vector<Case> all = LadderCases(place, *ladders[i]), kept, other;
            for (Case& c : all)
                if (c.what.find("held to its top") != std::string::npos && !c.pair)
                    kept.push_back(c);
                else if (c.what.find("held down to its foot") != std::string::npos)
                    kept.push_back(c);
                else if (!Turns(c))
                    other.push_back(c);
            if (!other.empty())
                kept.push_back(other[std::uniform_int_distribution<size_t>(0, other.size() - 1)(random)]);
            for (Case& c : kept)
                cases.push_back(c);
        }
        // The tank's hull met in its frame (x its right, z ahead) where it stands, a share.
        std::vector<Case> tank = FaceCases(hull, seed, random);
        for (Case& c : CornerCases(hull, seed))
            tank.push_back(c);
        std::shuffle(tank.begin(), tank.end(), random);
        tank.resize(std::min<size_t>(tank.size(), 10));
        for (Case& c : tank)
        {
            c.world = level.tankAt + Dir(level.tankHeading + 90.0f) * c.start.x + Dir(level.tankHeading) * c.start.z;
            c.frameOf = "TANK";
            c.kind = "tank";
            c.facing = c.push;
            c.push = Wrap(c.push + level.tankHeading);
            cases.push_back(c);
        }
        // Crouched through every crawl space and low window and under every low overhang.
        for (Case& c : CrawlCases(place))
            cases.push_back(c);
        // Turned about at a run as it banks (the stick flicked back the other way after a frame let
        // go), and let go as it banks.
        for (const float heading : {0.0f, -45.0f, -15.0f, -60.0f})
        {
            const bool about = heading == 0.0f || heading == -45.0f;
            Case c;
            c.kind = "turn";
            c.what = std::string(about ? "turned about" : "let go") + " running as he banks, at " +
                     std::to_string(int(heading)) + " degrees";
            c.push = c.facing = heading;
            c.start = level.tankAt + Dir(level.tankHeading + 90.0f) * (level.tankSquare * 0.25f + 60.0f) -
                      Dir(heading) * 150.0f;
            if (!StartClear(level, c.start, 0.0f, Dir(heading), 300.0f, nullptr))
            {
                skipped.push_back(c.what + " (no room)");
                continue;
            }
            c.pushFrames = 10;
            c.afterGap = 0;
            c.after = {{kW | kD, 2}};
            if (about)
                c.after.insert(c.after.end(), {{0u, 1}, {kS | kA, 6}});
            c.frames = 26;
            cases.push_back(c);
        }
        const std::vector<std::vector<Case>> split = Split(cases, kRandomRunFrames);
        // The shots at the wreck go in the last run, where the tank stands where it was made
        // (in the first, after its wreck is met, when there is no other).
        const size_t shotRun = split.size() - 1;
        for (size_t r = 0; r < split.size(); ++r)
        {
            Planned p = MadeLevelRun(tag + std::to_string(r), level, RealStep());
            Builder b(&p.run, kFirstFrame * Scale(), Scale());
            int block = 0;
            if (r == 0)
            {
                // The crates a script makes or moves, at their time: he stands where one comes. The
                // script's timer ticks each second of play (15 frames at the drives' step); a moving
                // crate goes to its other place at 3, 9, 15 ... seconds and back at 6, 12 ...
                std::vector<const Level::Timed*> timed;
                for (const Level::Timed& t : level.timed)
                    if (t.made > 0.0f || t.moves)
                        timed.push_back(&t);
                std::sort(timed.begin(), timed.end(),
                          [](const Level::Timed* x, const Level::Timed* y) { return x->moves < y->moves; });
                for (const Level::Timed* t : timed)
                {
                    Case c;
                    c.kind = "crate";
                    c.start = t->moves ? t->to : t->at;
                    c.y = t->moves ? t->toY : t->y;
                    c.frames = 30, c.pushFrames = 0;
                    long second = t->moves ? 3 : long(t->made);
                    while (t->moves && b.Frames(second * 15 - 8) < b.Cursor() + 2)
                        second += 6;
                    c.notBefore = b.Frames(second * 15 - 8);
                    c.what = std::string(t->moves ? "moved" : "made") + " on to him: " + t->actor;
                    PlaceCases(b, level, {c}, countsPerDegree, &block);
                }
            }
            PlaceCases(b, level, split[r], countsPerDegree, &block);
            if (r == 0)
            {
                // Beside the tank's hull as it turns a quarter on the spot, one way then back, and
                // ahead of it as it drives on: the hull comes over him.
                std::vector<Case> moving;
                const float side = kTankHalfWidth + 45.0f;
                for (const auto& [x, z, action] :
                     {std::tuple{side, 150.0f, "turn 1000 0"}, std::tuple{-side, -150.0f, "turn -1000 0"},
                      std::tuple{-side, 200.0f, "turn -1000 0"}, std::tuple{side, -200.0f, "turn 1000 0"},
                      std::tuple{0.0f, kTankHalfLength + 200.0f, "drive 0 700"}})
                {
                    Case c;
                    c.kind = "tank";
                    c.frameOf = "TANK";
                    c.start = {x, z};
                    c.world = level.tankAt;
                    c.facing = x > 0.0f ? 90.0f : x < 0.0f ? -90.0f : 0.0f;
                    c.push = c.facing;
                    c.frames = 45, c.pushFrames = 0;
                    c.action = action;
                    c.what = std::string("beside the tank's hull as it ") +
                             (std::string(action).rfind("turn", 0) == 0 ? "turns on the spot" : "drives on to him") +
                             (x > 0.0f   ? " (on its right)"
                              : x < 0.0f ? " (on its left)"
                                         : " (ahead of it)");
                    moving.push_back(c);
                }
                PlaceCases(b, level, moving, countsPerDegree, &block);
                // The tank destroyed where it stands: its wreck met walking (the camera judged
                // wherever it stands him), then the cases after it.
                b.Action(b.Cursor(), "wreck");
                std::vector<Case> wreck;
                for (const Case& c : tank)
                    if (wreck.size() < 4)
                    {
                        wreck.push_back(c);
                        wreck.back().kind = "wreck";
                        wreck.back().what = "the wreck: " + c.what;
                    }
                PlaceCases(b, level, wreck, countsPerDegree, &block);
            }
            if (r == shotRun)
            {
                // The hero fires at the wreck: at its hull, past a soldier fallen by it and at a
                // guard alive behind it.
                if (r != 0)
                    b.Action(b.Cursor(), "wreck");
                b.Wait(1);
                PlaceShots(b, level, ShotCases(level), countsPerDegree, mPitchPerCount, block);
            }
            // The camera's standing cases last (they leave the view turned).
            PlaceStandingTurns(b, place, seed, countsPerDegree, p.run.name);
            std::mt19937 walk(seed * 7919u + uint32_t(r));
            b.Reset();
            b.End();
            RandomWalk(b, level, walk, kWalkFrames, countsPerDegree,
                       "a random walk (seed " + std::to_string(seed) + ")");
            plans.push_back(std::move(p));
        }
    }
    Play(plans, skipped, true);
}

} // namespace
} // namespace walkerrandom_test
} // namespace e2etest::walker
