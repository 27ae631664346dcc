// A walk's watch (walkprogress.h): a walk that comes no nearer its point and goes nowhere for more
// than two seconds cannot get there, at any frame rate; one that comes nearer, or goes on (sliding
// along a face at constant distance), by ten in the while walks on (a walk of 5 a second is the
// edge), and one carried off farther from his point walks on only while he is within ten of the
// nearest he came; what stopped him last in the while is what his skill names.
#include "walkprogress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

TEST(WalkProgress, AWalkThatComesNoNearerAndGoesNowhereForTwoSecondsCannotGetThere)
{
    struct Walk
    {
        const char* what;
        float nearing, aside; ///< a second, toward his point and across his way
        bool toPoint;
        float heldAfter; ///< seconds; -1 never
        float heldBy = 0.0f; ///< held at the latest this long after (0: within two frames)
    };
    const Walk walks[] = {
        {"standing before a face", 0.0f, 0.0f, true, WalkProgress::kSeconds},
        {"nearing his point 6 a second", 6.0f, 0.0f, true, -1.0f},
        {"nearing his point 4 a second", 4.0f, 0.0f, true, WalkProgress::kSeconds},
        {"sliding along a face 6 a second, no nearer", 0.0f, 6.0f, true, -1.0f},
        {"nearing 3 and sliding 2 a second: 7 gone in two seconds", 3.0f, 2.0f, true, WalkProgress::kSeconds},
        {"carried off his way 6 a second, 3 a second farther from his point", -3.0f, 5.2f, true,
         WalkProgress::kSeconds, 3.5f},
        {"a strafe going 6 a second", 0.0f, 6.0f, false, -1.0f},
        {"a strafe against a face", 0.0f, 0.0f, false, WalkProgress::kSeconds},
    };
    for (const float dt : {1.0f / 15.0f, 1.0f / 30.0f, 1.0f / 60.0f, 1.0f / 144.0f})
        for (const Walk& w : walks)
        {
            SCOPED_TRACE(std::string(w.what) + ", frames of " + std::to_string(dt) + " s");
            WalkProgress watch;
            watch.Restart();
            float held = -1.0f;
            for (float t = 0.0f; t < 6.0f && held < 0.0f; t += dt)
            {
                // Away from the level's origin: where he stands is his own, never a length.
                const Vector at = {300.0f + w.nearing * t, 0.0f, -200.0f + w.aside * t};
                const bool stuck = w.toPoint ? watch.Toward(100.0f - w.nearing * t, at, dt, WalkProgress::kNothing)
                                             : watch.Going(at, dt, WalkProgress::kNothing);
                if (stuck)
                    held = t;
            }
            if (w.heldAfter < 0.0f)
                EXPECT_LT(held, 0.0f) << "held at " << held << " s";
            else
            {
                EXPECT_GT(held, w.heldAfter - 1e-3f) << "before his while";
                EXPECT_LT(held, w.heldAfter + std::max(w.heldBy, 2.0f * dt));
            }
        }
}

TEST(WalkProgress, TheStopNamedIsTheLastSeenInTheWhileAndAFreshWatchForgetsIt)
{
    constexpr float dt = 0.05f;
    const Vector here = {0, 0, 0};
    WalkProgress watch;
    EXPECT_FALSE(watch.Toward(50.0f, here, dt, WalkProgress::kBody));
    float t = 0.0f;
    for (; t < 1.0f; t += dt)
        EXPECT_FALSE(watch.Toward(50.0f, here, dt, WalkProgress::kBody));
    for (; t < 1.5f; t += dt)
        EXPECT_FALSE(watch.Toward(50.0f, here, dt, WalkProgress::kNothing));
    EXPECT_EQ(watch.StoppedBy(), WalkProgress::kBody) << "no stop seen since leaves the last";
    for (; t < 1.9f; t += dt)
        EXPECT_FALSE(watch.Toward(50.0f, here, dt, WalkProgress::kWorld));
    EXPECT_EQ(watch.StoppedBy(), WalkProgress::kWorld);
    EXPECT_FALSE(watch.Toward(50.0f, here, dt, WalkProgress::kBody));
    // Watched afresh, the while starts again and nothing is named: his steps were cut short.
    watch.Restart();
    for (t = 0.0f; t < 1.9f; t += dt)
        EXPECT_FALSE(watch.Toward(50.0f, here, dt, WalkProgress::kNothing));
    EXPECT_EQ(watch.StoppedBy(), WalkProgress::kWorld);
    // Ten nearer starts the while again.
    EXPECT_FALSE(watch.Toward(40.0f, here, dt, WalkProgress::kBody));
    for (t = 0.0f; t < 1.9f; t += dt)
        EXPECT_FALSE(watch.Toward(40.0f, here, dt, WalkProgress::kNothing));
    EXPECT_EQ(watch.StoppedBy(), WalkProgress::kWorld);
}

} // namespace
