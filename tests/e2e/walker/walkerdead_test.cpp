// A dead man as he lies (walkerdead.h), on the death course's own description: a part lying on a
// slope, a stair or a roof lies on what is under it; one out over a roof's edge, a bridge's side or
// a ramp's open side lies over air; one drawn into a step is in it; and a part's way in a frame.
#include "walkerdead.h"

#include "randomlevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace e2etest::walker
{
namespace walkerdead_test
{
namespace
{

TEST(WalkerDead, APartLiesOnASlopeAStairOrARoofAndOverAirPastAnEdgeOrAnOpenSide)
{
    const Level course = MadeLevel(DeathCourseLevel(), "the death course");
    const auto box = [&course](const char* what) -> const Box&
    {
        const auto it = std::find_if(course.boxes.begin(), course.boxes.end(), [&](const Box& b) { return b.what == what; });
        EXPECT_NE(it, course.boxes.end()) << what;
        return *it;
    };
    const Box& slope = box("slope of 58 degrees");
    const Box& roof = box("roof 1");
    box("bridge");
    box("ramp of 30 degrees");
    const Box& step = box("open stair's step 3");
    struct Case
    {
        const char* what;
        V2 at;
        float over; ///< over the top there (its box's, or the ground's 0)
        const Box* on;
        bool overAir, inSolid;
    } cases[] = {
        // A lying part 11 over a slope of 58 degrees, square to it, stands 21 over it.
        {"a head lying on the slope of 58 degrees", {-100.0f, -1140.0f}, 21.0f, &slope, false, false},
        {"a knee 50 up, square to the slope, 94 over it", {-100.0f, -1140.0f}, 94.0f, &slope, false, false},
        {"a head on the roof 55 high", {850.0f, 300.0f}, 11.0f, &roof, false, false},
        {"a hand over the open stair's third step, on its nose", {1200.0f, -1150.0f}, 41.0f, &step, false, false},
        {"a head out past the roof's edge, 66 over the ground", {690.0f, 300.0f}, 66.0f, nullptr, true, false},
        {"an elbow past the bridge's side, 250 up", {-600.0f, 540.0f}, 261.0f, nullptr, true, false},
        {"a body's middle past the ramp's open side, 93 up", {1014.0f, -1139.0f}, 93.0f, nullptr, true, false},
        {"a head drawn 5 into the stair's step", {1200.0f, -1150.0f}, -5.0f, &step, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float top = c.on ? c.on->Top(c.at) : 0.0f;
        const DrawnPart part = {{c.at.x, top + c.over, c.at.z}, 6.0f};
        const float over = OverWhatIsUnder(course, part);
        const float square = c.on ? 1.0f / std::sqrt(1.0f + Dot(c.on->slope, c.on->slope)) : 1.0f;
        if (!c.inSolid)
        {
            EXPECT_NEAR(over, c.over * square, 0.01f);
        }
        EXPECT_EQ(over > kLyingPart + kOverAir, c.overAir) << over;
        EXPECT_EQ(SolidAround(course, part).empty(), !c.inSolid);
    }
    // A hand whose drawn ball (4 round its bone) still reaches over the stair's open west side, or
    // comes within a graze (1) of it, rests on the step; one past it by more hangs over the ground.
    for (const auto& [past, top] : {std::pair{2.6f, 90.0f}, {4.8f, 90.0f}, {5.5f, 0.0f}})
    {
        SCOPED_TRACE("a hand " + std::to_string(past) + " past the stair's side");
        EXPECT_FLOAT_EQ(TopUnder(course, DrawnPart{{1120.0f - past, 157.5f, -1134.0f}, 4.0f}), top);
    }
    // A head's ball off the spiral stair's post's corner, out along its diagonal: 5.25 off, it
    // grazes the corner by less than a unit; 4 off, it is in the post.
    for (const auto& [off, in] : {std::pair{5.25f, false}, {4.0f, true}})
    {
        SCOPED_TRACE("a head " + std::to_string(off) + " off the post's corner");
        const float d = off / std::sqrt(2.0f);
        EXPECT_EQ(SolidAround(course, DrawnPart{{1080.0f + d, 390.0f, -230.0f - d}, 6.0f}),
                  in ? "spiral stair's post" : "");
    }
}

/// A dead man as a man lies on his back along +x from his feet's place (his head 75 behind his feet
/// to -x, shoulders and arms out to his sides, legs 89 ahead), each bone 11 over what he lies on,
/// tilted down toward -x by tiltDown a unit (a slope's rise).
DeadMan LyingMan(float x, float y, float z, float tiltDown)
{
    DeadMan d;
    d.name = "GUARD1";
    d.at = {x, y, z};
    d.head = true;
    const auto at = [&](float along, float side) {
        return std::array<float, 3>{x + along, y + 11.0f + along * tiltDown, z + side};
    };
    d.headAt = at(-75.0f, 0.0f);
    for (const auto& bone : {std::array<float, 2>{0, 0},
                             {-35, 0},
                             {-70, -20},
                             {-55, -46},
                             {-70, 20},
                             {-55, 46},
                             {-41, 70},
                             {5, -10},
                             {47, -10},
                             {89, -10},
                             {5, 10},
                             {47, 10},
                             {89, 10}})
        d.limbs.push_back(at(bone[0], bone[1]));
    return d;
}

TEST(WalkerDead, APartsWayInAFrameIsTheFarthestAnyOnePartWent)
{
    const float head[3] = {0, 11, -75};
    const std::vector<DrawnPart> before = DrawnParts(true, head, {{{0, 11, 0}}, {{0, 11, 89}}});
    ASSERT_EQ(before.size(), 3u);
    std::vector<DrawnPart> after = before;
    after[1].at[0] += 3.0f;
    after[2].at[1] -= 4.0f, after[2].at[2] += 3.0f;
    EXPECT_NEAR(FarthestPartMoved(before, after), 5.0f, 1e-4f);
    after.pop_back();
    EXPECT_EQ(FarthestPartMoved(before, after), 0.0f) << "parts that differ in number are no way";
    EXPECT_TRUE(DrawnParts(false, head, {}).empty());
}
/// Turned about his axis by radians, his parts and his right side with him.
void Turned(DeadMan* d, float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    const auto turn = [&](float x, float z) { return std::array<float, 2>{x * c - z * s, x * s + z * c}; };
    const auto part = [&](std::array<float, 3>& p)
    {
        const auto [x, z] = turn(p[0] - d->at[0], p[2] - d->at[2]);
        p[0] = d->at[0] + x, p[2] = d->at[2] + z;
    };
    part(d->headAt);
    for (auto& l : d->limbs)
        part(l);
    const auto [x, z] = turn(d->right.x, d->right.z);
    d->right = {x, z};
}

TEST(WalkerDead, AManLyingStillIsJudgedByWhatIsUnderEachPartOfHimAndHisPace)
{
    // A dead man lying still for a second at the drives' step on the death course: his bones as a
    // man lies on his back (head 75 behind his feet, shoulders and arms out to his sides, legs 89
    // ahead), each 11 over what he lies on; each case moves one thing.
    const Level course = MadeLevel(DeathCourseLevel(), "the death course");
    const float step = 1.0f / 15.0f;
    const auto lying = LyingMan;
    const auto raised = [](DeadMan d)
    {
        d.headAt[1] = d.at[1] + 50.0f;
        return d;
    };
    struct Case
    {
        const char* what;
        DeadMan man;
        int expected;
        const char* says;
        float movedBy = 0.0f; ///< his place this much farther along x in the last frame
        size_t frames = 30;   ///< how many frames he has been dead
        float turned = 0.0f;  ///< turned this far (radians) about his axis in the last frame as well
    } cases[] = {
        {"on the roof 55 high, 100 in from its edge", lying(800, 55, 300, 0), -1, ""},
        {"on the roof, his arm out past its edge", lying(800, 55, 185, 0), kDeadOnGround, "over a drop 55.0 deep"},
        {"on the ground, his feet 30 up in the air", lying(-600, 30, 0, 0), kDeadOnGround, "his feet 30.0 over"},
        {"on the ground, his head left 50 up", raised(lying(-600, 0, 0, 0)), kDeadLies, "his head 50.0 over"},
        {"slid along the ground 30 in a frame", lying(-600, 0, 0, 0), kDeadPace, "his place moved 30.0", 30.0f},
        {"slid 30 in a frame as he falls", lying(-600, 0, 0, 0), kDeadPace, "his place moved 30.0", 30.0f, 3},
        // The fall turning him moves his parts far about his place, but no swing of his dying
        // state's: no leave to slide faster.
        {"slid 30 in a frame as he falls and turned a quarter", lying(-600, 0, 0, 0), kDeadPace, "his place moved 30.0",
         30.0f, 3, 0.5f * kPi},
        // Turned where he lies, he is being moved, as a slid man is: judged by his pace and by
        // how a part out over a drop comes in, not yet by what he lies on.
        {"on the ground, his head left 50 up, turned a little in the last frame", raised(lying(-600, 0, 0, 0)), -1, "",
         0.0f, 30, 0.1f},
    };
    // Along the slope of 40 degrees rising north, lying down it from his feet: his parts over the
    // slope square to it as on level ground.
    DeadMan slope = lying(-650, 0, -1140, 0);
    {
        const Box& b = *std::find_if(course.boxes.begin(), course.boxes.end(),
                                     [](const Box& x) { return x.what == "slope of 40 degrees"; });
        const float rise = b.slope.z, c = 1.0f / std::sqrt(1.0f + rise * rise);
        slope.at[1] = b.Top({slope.at[0], slope.at[2]});
        const auto along = [&](float d, float side) {
            return std::array<float, 3>{slope.at[0] + side, slope.at[1] + d * c * rise + 11.0f / c, slope.at[2] + d * c};
        };
        slope.headAt = along(-75.0f, 0.0f);
        slope.limbs = {along(0, 0), along(-35, 0), along(-70, -20), along(-70, 20), along(47, -10), along(89, 10)};
    }
    // Across the slope of 70 degrees, his arms out up and down it: parts side by side lie far
    // apart in height on the one slope, no drop between them.
    DeadMan across = lying(400, 0, -1140, 0);
    {
        const Box& b = *std::find_if(course.boxes.begin(), course.boxes.end(),
                                     [](const Box& x) { return x.what == "slope of 70 degrees"; });
        const float c = 1.0f / std::sqrt(1.0f + Dot(b.slope, b.slope));
        const auto on = [&](std::array<float, 3>& p) { p[1] = b.Top({p[0], p[2]}) + 11.0f / c; };
        across.at[1] = b.Top({across.at[0], across.at[2]});
        on(across.headAt);
        for (auto& l : across.limbs)
            on(l);
    }
    // Fallen back up the open stair (treads 60, rises 30) with his feet's place on step 2 half a
    // unit short of step 3's riser: his hips drawn over the nose, his head over step 3. His feet's
    // place is no part of him drawn, and a line from it up to his head would cut the nose; one from
    // his hips is his body as drawn. Toppling, a body from his hips through the nose is in it;
    // lying still, only each drawn part's ball tells (bent bone to bone over the nose).
    const auto overNose = [](float hipsY, float hipsZ, float headY, float headZ)
    {
        DeadMan d;
        d.name = "GUARD14";
        d.at = {1240.0f, 60.0f, -1180.5f};
        d.head = true;
        d.headAt = {1240.0f, headY, headZ};
        d.limbs = {{1240.0f, hipsY, hipsZ}, {1240.0f, 72.0f, -1230.0f}};
        return d;
    };
    const DeadMan clear = overNose(95.0f, -1185.0f, 105.0f, -1130.0f);
    const DeadMan through = overNose(80.0f, -1195.0f, 100.0f, -1140.0f);
    // Lying up the ramp of 30 degrees along its open east side, his hand 6 past the side beside his
    // forearm 30 farther up: past the side where it stands 27 high his hand lies over a step (the
    // ramp's rise between his forearm and his hand is no drop); where it stands 50 high, over a drop.
    const auto besideTheRamp = [&course](float sideTop)
    {
        const Box& b = *std::find_if(course.boxes.begin(), course.boxes.end(),
                                     [](const Box& x) { return x.what == "ramp of 30 degrees"; });
        const float z = -1300.0f + sideTop / b.slope.z;
        const auto on = [&b](float x, float z) { return std::array<float, 3>{x, b.Top({x, z}) + 11.0f, z}; };
        DeadMan d;
        d.name = "GUARD13";
        d.at = {950.0f, b.Top({950.0f, z}), z};
        d.head = true;
        d.headAt = on(950.0f, z + 60.0f);
        d.limbs = {on(950.0f, z), on(990.0f, z + 30.0f), {1006.0f, sideTop + 11.0f, z}};
        return d;
    };
    // Lying across the same ramp toward its side where it stands 100 high, his head past the side:
    // by 3 his head's ball rests on the edge, 11 or 43 over it square to the ramp (50 straight
    // up); by 8 it hangs wholly over the ground below.
    const auto headPastTheRamp = [&course](float past, float square)
    {
        const Box& b = *std::find_if(course.boxes.begin(), course.boxes.end(),
                                     [](const Box& x) { return x.what == "ramp of 30 degrees"; });
        const float z = -1300.0f + 100.0f / b.slope.z, c = 1.0f / std::sqrt(1.0f + Dot(b.slope, b.slope));
        DeadMan d;
        d.name = "GUARD13";
        d.at = {930.0f, 100.0f, z};
        d.head = true;
        d.headAt = {1000.0f + past, 100.0f + square / c, z};
        d.limbs = {{950.0f, 111.0f, z}, {975.0f, 111.0f, z}};
        return d;
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"his head's ball on the ramp's edge", headPastTheRamp(3.0f, 11.0f), -1, ""});
    all.push_back(
        {"his head's ball on the ramp's edge, 43 over it square to it", headPastTheRamp(3.0f, 43.0f), -1, ""});
    all.push_back({"his head wholly past the ramp's side", headPastTheRamp(8.0f, 11.0f), kDeadOnGround,
                   "his head at 1008.0 112.7"});
    all.push_back({"his hand past the ramp's side where it stands 27 high", besideTheRamp(27.0f), -1, ""});
    all.push_back({"his hand past the ramp's side where it stands 50 high", besideTheRamp(50.0f), kDeadOnGround,
                   "his bone 3 at 1006.0 61.0"});
    all.push_back({"toppling over a stair's nose, his hips over it", clear, -1, "", 0.0f, 3});
    all.push_back({"toppling, his body from his hips through a stair's nose", through, kDeadLies,
                   "drawn into open stair's step 3", 0.0f, 3});
    all.push_back({"lying still over a stair's nose, each part clear of it", through, -1, ""});
    // Lying still up the stair, his head (a crouched man's death holds it up) drawn 2 short of step
    // 4's nose: 55 over step 3 under its middle, 25 over step 4 under its ball. It rests over the
    // nose; the same head 6 farther back, its ball clear of the nose, is left up over step 3.
    DeadMan nose = overNose(101.0f, -1150.0f, 145.0f, -1122.0f);
    nose.at = {1240.0f, 90.0f, -1150.0f};
    nose.limbs.pop_back();
    DeadMan back = nose;
    back.headAt[2] -= 6.0f;
    // Its ball half a unit short of reaching over the nose, 20 over step 4 and 50 over step 3: it
    // rests over the nose, as a ball within a graze of an edge does.
    DeadMan graze = nose;
    graze.headAt[1] = 140.0f, graze.headAt[2] = -1126.5f;
    all.push_back({"lying still, his head's ball over a stair's nose", nose, -1, ""});
    all.push_back({"lying still, his head wholly over the step below a nose", back, kDeadLies, "his head 55.0 over"});
    all.push_back({"lying still, his head's ball within a graze of a stair's nose", graze, -1, ""});
    all.push_back({"down the slope of 40 degrees, square to it", slope, -1, ""});
    all.push_back({"across the slope of 70 degrees, square to it", across, -1, ""});
    for (const Case& c : all)
    {
        SCOPED_TRACE(c.what);
        std::vector<DeadMan> frames(c.frames, c.man);
        frames.back().at[0] += c.movedBy, frames.back().headAt[0] += c.movedBy;
        for (auto& l : frames.back().limbs)
            l[0] += c.movedBy;
        if (c.turned != 0.0f)
            Turned(&frames.back(), c.turned);
        std::vector<std::pair<int, std::string>> faults;
        Tally tally;
        JudgeDeadMan(
            course, step,
            [&](long back) -> const DeadMan*
            { return back >= 0 && back < long(frames.size()) ? &frames[frames.size() - 1 - size_t(back)] : nullptr; },
            [&](Invariant i, const std::string& text) {
                faults.push_back({int(i), text});
            },
            &tally);
        std::string all;
        for (const auto& [i, text] : faults)
            all += std::string(kInvariantNames[i]) + ": " + text + "\n";
        if (c.expected < 0)
            EXPECT_TRUE(faults.empty()) << all;
        else
        {
            ASSERT_EQ(faults.size(), 1u) << all;
            EXPECT_EQ(faults[0].first, c.expected) << all;
            EXPECT_NE(faults[0].second.find(c.says), std::string::npos) << all;
        }
    }
}

TEST(WalkerDead, APartOutOverADropWhileHeIsMovedComesInAtARunOrHeGoesOffTheEdge)
{
    // A dead man lying along the roof 55 high, across its middle, his right hand toward its north
    // edge, judged in every frame at the drives' step while he is slid along z after his fall (11
    // frames). With his feet's place 60 in from the edge his hand's ball lies 6 past it, its bone
    // 10 out: beside his elbow on the roof, over a drop 55 deep. A run brings 10 in in a frame.
    const Level course = MadeLevel(DeathCourseLevel(), "the death course");
    const float step = 1.0f / 15.0f;
    const Box& roof =
        *std::find_if(course.boxes.begin(), course.boxes.end(), [](const Box& b) { return b.what == "roof 1"; });
    float edge = -1e9f;
    for (const V2& c : roof.corners)
        edge = std::max(edge, c.z);
    struct Case
    {
        const char* what;
        std::vector<std::array<float, 3>>
            ways;         ///< his feet's place in from the edge, his height and his turn (degrees), from his fall's end
        const char* says; ///< "" for no fault
    } cases[] = {
        {"slid in at a run", {{60, 55}, {80, 55}, {80, 55}, {80, 55}, {80, 55}, {80, 55}, {80, 55}}, ""},
        {"slid in slower than a run", {{60, 55}, {60.5f, 55}, {61, 55}, {66, 55}}, "stays out longer"},
        {"slid farther out", {{60, 55}, {58, 55}, {56, 55}}, "goes farther out"},
        {"slid out over the edge as he lies", {{80, 55}, {70, 55}, {50, 55}, {40, 55}}, "goes out over it as he lies"},
        {"slid off the edge and down",
         {{80, 55}, {60, 55}, {40, 55}, {20, 55}, {0, 55}, {-20, 55}, {-40, 45}, {-50, 25}},
         ""},
        // 40 in, his elbow lies 6 out and his hand 30, both over the ground: by the elbow his hand
        // is over nothing lower. Slid in, his elbow comes on to the roof first; his hand, 20 out
        // beside it now, went out over the drop before, not as it came in.
        {"slid in, his hand out past the edge with his elbow", {{40, 55}, {50, 55}, {70, 55}, {80, 55}}, ""},
        {"slid in slower, his hand out past the edge with his elbow",
         {{40, 55}, {50, 55}, {51, 55}, {52, 55}, {53, 55}, {73, 55}},
         "stays out longer"},
        // Lying still 75 in, then turned where he lies until his hand points at the edge: it goes
        // 6 out over the drop as he is moved.
        {"turned where he lies, his hand swung out past the edge",
         {{75, 55},
          {75, 55},
          {75, 55},
          {75, 55},
          {75, 55},
          {75, 55},
          {75, 55},
          {75, 55, -10},
          {75, 55, -20},
          {75, 55, -30},
          {75, 55, -30}},
         "goes out over it as he lies"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Toppling the frames before, his place moving toward where his fall ends.
        std::vector<DeadMan> frames;
        for (int i = 11; i > 0; --i)
            frames.push_back(LyingMan(850.0f, 55.0f, edge - c.ways[0][0] - float(i), 0.0f));
        for (const auto& [in, y, turn] : c.ways)
        {
            frames.push_back(LyingMan(850.0f, y, edge - in, 0.0f));
            Turned(&frames.back(), turn * kPi / 180.0f);
        }
        std::string all;
        for (size_t now = 0; now < frames.size(); ++now)
        {
            Tally tally;
            JudgeDeadMan(
                course, step,
                [&](long back) -> const DeadMan*
                {
                    const long at = long(now) - back;
                    return at >= 0 && at < long(frames.size()) ? &frames[size_t(at)] : nullptr;
                },
                [&](Invariant i, const std::string& text)
                { all += std::string(kInvariantNames[i]) + ": " + text + "\n"; },
                &tally);
        }
        if (!*c.says)
            EXPECT_TRUE(all.empty()) << all;
        else
        {
            EXPECT_NE(all.find(c.says), std::string::npos) << all;
            EXPECT_EQ(all.find('\n'), all.size() - 1) << "one fault:\n" << all;
        }
    }
}
} // namespace
} // namespace walkerdead_test
} // namespace e2etest::walker
