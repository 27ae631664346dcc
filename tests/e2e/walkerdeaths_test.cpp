// The death course made from each seed (its slopes up to the ground snap's steepest, a ramp's and a
// stair's open sides, a spiral stair, a narrow bridge, a watchtower and roofs over drops, drawn by
// the seed, the guards posted on them at places and headings drawn too) played at the real frame
// step and at the drives' step: each guard killed at a moment and in a way drawn from the seed, two
// on the ground with a crate made and moved over them, and every frame judged by the walker (a dead
// man moves no faster than a run; each part of him lies on what is under it; no part of him drawn
// in a solid), as every other run's dead are.
#include "walkerplay.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>

namespace e2etest::walker
{
namespace walkerdeaths_test
{
namespace
{

/// The map states a dying guard is put in, his hit points gone: the level script's kill (and a
/// round's or a blow's death event), a head shot's, the take-down's end, a crouched man's.
constexpr const char* kDyingStates[] = {"Death1", "DeathHeadShot", "DeathNeutral", "CrouchDeath", "Death2"};

TEST_F(Walker, SoldiersKilledOnSlopesStairsBridgesAndEdgesLieOnWhatIsUnderThemAndMoveNoFasterThanARun)
{
    // Seed 1 plays the course as described (the content tool's seed 0); each further seed the course
    // it draws. Without seeds named, seeds 2, 4, 19, 22, 33 and 61 as well, the spiral stair's guard
    // of each: seed 2's lies with his head against the stair's post, the steps going on round it under
    // him (the post a wall to his head all the same); seed 4's swings back down the steps as fast as
    // his dying state lays him along them, his place kept to his parts as they are drawn, and, the
    // one turn that lets him lie on the steps swinging his arm out over the stair's open side on
    // its way, goes off that side and lies on the ground below; seed 19's
    // is wedged between the post and the stair's edge (at the real step) and turned past the post
    // (at the drives'); seed 22's topples against the post, his head held back off it, and is slid
    // up a step; seed 33's head is slid past a step's edge beside him (at the drives' step), his body
    // lifted over it at once; seed 61's, slid up a step, lies with an arm at the post's corner, the
    // steps turning away under him asking him back toward it, and is slid off it (at the real step).
    // And seed 78, the ramp's guard: slid down it and turned to lie clear, his way swings his head out
    // past the ramp's open side; planned again from where it first goes farther out than where the
    // way was planned, he lies clear (at the real step). Seeds 45 and 77, the spiral stair's guard,
    // with nowhere on the steps to lie: seed 45's slides off a step's edge past the side of the step
    // above it, and goes off another way than one that brings his head against that side (at the
    // drives' step); seed 77's, an arm in the post as he lies, goes off all the same (at the real
    // step). Seed 155's lies with an arm at the riser of the step above, his other side at the
    // stair's open edge, and is turned off it; seed 186's is slid down a step as his dying state
    // swings him down, no faster than his body is drawn swinging; seed 72's, on the steep ramp,
    // his pose holding his head up, lies along it as he fell, never turned round with his head
    // swung out past its open side (all three at the drives' step, and played at that step alone).
    // Seed 79's, going off the spiral stair's open side, his body coming over the nose of a step
    // as he goes, waits while it is raised to it at his pace (at the real step, played at it alone);
    // seed 200's, slid and turned as he still comes down, is planned again as he is laid, his parts
    // judged as he lies, and an arm is not carried out over the stair's open side; seed 260's, the
    // open stair's, lies still along it with a limb drawn on to the step above the one it was laid
    // over, and is raised until it lies on that step; seeds 336's, on the open stair, and 381's, on
    // the spiral stair, lie along the steps with their heads drawn in by the stair's tilt over a
    // lower tread than the one under them as laid, and are tilted on down toward their heads;
    // seed 391's, head down the open stair, his pose holding his head up where no tilt brings it
    // down, is turned round (all at the drives' step, played at it alone). Seed 210's, going off the
    // spiral stair's outer edge, his head still over a step lower than he lay, goes on until his
    // head is clear of it, never let fall through it; seed 344's lies still with an arm at the riser
    // of the step above, his foot at the stair's open edge, where a slide off the riser takes the
    // foot over the edge and every eighth of a turn lays him over the drop, and is turned as
    // little as swings the arm off (both at the real step, played at it alone). Seed 182's, toppling
    // on the spiral stair toward its post, his head passing the post's corner beside the line out
    // from his feet, is slid back off it as he comes down; seed 426's, set going off the stair's
    // outer edge as he still comes down, his head swinging into the post on that way, gives it up
    // and is planned again (both at the real step, played at it alone); seed 314's lies on the
    // spiral stair with a hand his pose holds up tilted with him out over a step two below by the
    // post, and is brought in (at the drives' step, played at it alone); seed 212's, toppling on the
    // spiral stair, his head swung aside into the post in one frame of the drives' step, is slid
    // back a frame before, as his swing foretells (at the drives' step, played at it alone); seed
    // 446's, laid on the spiral stair with an arm by the post's corner and his other side at its
    // open edge, is slid off the post's side and lies clear (at the drives' step, played at it
    // alone); seed 288's, toppling by the post, his head met by the line out to it at the post's
    // corner, is backed off the side it passes (at the real step, played at it alone); seed 228's,
    // turned where he lies on the open stair, is drawn each frame tilted as he lies turned that
    // far, never with a hand out over the stair's side as he lay before the turn; seed 264's,
    // laid on the spiral stair with a limb over its open side and none against a wall, is not
    // taken to where the least is asked of him, which turns a limb into the step above (both at
    // the drives' step, played at it alone). Seed 312's, laid on the spiral stair, and 595's, come
    // down on to one of its steps off a higher one, are not turned and slid by a way that swings a
    // limb out over the stair's open side while a part lying farther out comes in: 595's goes off
    // the side and lies on the ground below; seed 242's, turned on the open stair, gives up a turn
    // that takes a hand farther out over its side than the hand lay where the turn was planned,
    // though his head lay farther out (312's at the drives' step, 242's and 595's at the real step,
    // each played at it alone). Seed 394's, turned where he lies on the open stair, his body
    // raised over the steps' noses as it swings round over them, is judged as one being moved, not
    // by what he lies on, until he lies still (at the drives' step, played at it alone). Seed 530's,
    // on the spiral stair where nothing lets him lie clear, is not slid off by the one way left,
    // which carries a part into a step as he goes on along it: he lies where he is, each part on
    // what is under it (at the real step, played at it alone).
    std::vector<Level> courses;
    const char* named = std::getenv("WALKER_SEEDS");
    const std::vector<uint32_t> seeds =
        named && *named ? Seeds() : std::vector<uint32_t>{1,   2,   4,   19,  22,  33,  45,  61,  72,  77,  78,  79,
                                                          155, 182, 186, 200, 210, 212, 228, 242, 260, 264, 288, 312,
                                                          314, 336, 344, 381, 391, 394, 426, 446, 530, 595};
    for (const uint32_t seed : seeds)
    {
        courses.push_back(MadeLevel(DeathCourseLevel(seed - 1), "the death course of seed " + std::to_string(seed)));
        courses.back().seed = seed;
    }
    // The CI seeds whose faults showed at one step alone are played at that step alone: the real
    // step's run costs four times as many frames.
    const auto plays = [&](uint32_t seed, bool real)
    {
        if (named && *named)
            return true;
        static constexpr uint32_t kDrivesStepOnly[] = {72,  155, 186, 200, 212, 228, 260, 264,
                                                       312, 314, 336, 381, 391, 394, 446};
        if (seed == 79 || seed == 182 || seed == 210 || seed == 288 || seed == 344 || seed == 426 || seed == 242 ||
            seed == 530 || seed == 595)
            return real;
        return !real ||
               std::find(std::begin(kDrivesStepOnly), std::end(kDrivesStepOnly), seed) == std::end(kDrivesStepOnly);
    };
    std::vector<Planned> plans;
    for (const Level& course : courses)
        for (const bool real : {true, false})
        {
            if (!plays(course.seed, real))
                continue;
            Planned p =
                MadeLevelRun("walker-deaths-" + std::to_string(course.seed) + (real ? "-60" : "-15"), course, real);
            const long scale = real ? 4 : 1;
            Builder b(&p.run, kFirstFrame * scale, scale);
            // First the hero walks east south of the tank's square a while (what every run's
            // invariants judge him by), then stands there while the guards die.
            Segment walk;
            walk.kind = "walk";
            walk.what = std::string("walking east south of the tank's square") + (real ? " at 1/60 s" : " at 1/15 s");
            walk.place = true;
            walk.at[0] = course.tankAt.x, walk.at[1] = 0.0f, walk.at[2] = course.tankAt.z - 350.0f;
            walk.facing = 90.0f;
            walk.camera = 90.0f;
            walk.keys = kW;
            b.Begin(walk);
            b.Hold(b.Cursor() + b.Frames(8), kW, b.Frames(30));
            b.Wait(b.Frames(40));
            b.End();
            Segment s;
            s.kind = "walk";
            s.what = std::string("the guards killed on the death course") + (real ? " at 1/60 s" : " at 1/15 s");
            b.Begin(s);
            // Each guard killed between 1 and 4 seconds in, in a way drawn from the seed; then 6
            // seconds more: the crate made over a dead man comes at 6 s from the sector's start,
            // the crate moved over one at 3, 9 and every 6 seconds more.
            std::mt19937 random(course.seed * 7919u + 17u);
            p.run.script = "\nDEATHS = (";
            for (const RandomGuard& g : course.made->guards)
            {
                const long at = b.Cursor() + b.Frames(std::uniform_int_distribution<long>(15, 60)(random));
                const char* state = kDyingStates[std::uniform_int_distribution<size_t>(0, 4)(random)];
                p.run.script += "('" + g.name + "', " + std::to_string(at) + ", '" + state + "'), ";
            }
            p.run.script += R"()
_deaths_walk = _walk
def _walk(*args):
    _deaths_walk(*args)
    for name, frame, state in DEATHS:
        if _walk_frames[0] == frame and name in actors:
            scenaric.SetHitPoints(actors[name], 0)
            skills.PnjMAPSetState(actors[name], getattr(map_states, state))
)";
            b.Wait(b.Frames(165));
            b.End();
            plans.push_back(p);
        }
    Play(plans, {}, false);
}

} // namespace
} // namespace walkerdeaths_test
} // namespace e2etest::walker
