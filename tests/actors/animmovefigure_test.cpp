// What a figure is: his body reaches from his feet to his head, where his pose takes his head, flat
// topped.
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace animmovetest
{
namespace
{
TEST_F(AnimMoveBodies, AFiguresBodyReachesFromItsFeetToItsHead)
{
    // A figure walks +z at what stands across his way 200 ahead: a box from its low to its high, a
    // face of the level's from its low up (a lintel), or another figure (the hero, with the
    // collision distance a script gave him). He stops with his body 35 from a box that reaches
    // anywhere from his feet to his head (twice his waist's height) and from a lintel lower than
    // his head, at the sum of both radii from another figure, and walks under either above his
    // head.
    struct Case
    {
        const char* what;
        float low, high; ///< a box's; none when high is 0
        bool hero;
        int32_t distance; ///< the other figure's collision distance
        float stopsAt;    ///< where he stops; 0: he walks on past
        bool level = false; ///< the box is a face of the level's, not a body
    } cases[] = {
        {"a knee-high box", 0, 50, false, 0, 165},
        {"a box hung from 150 to 300", 150, 300, false, 0, 165},
        {"a box above his head", 190, 300, false, 0, 0},
        {"the hero, his collision distance 20", 0, 0, true, 20, 145},
        {"the hero", 0, 0, true, 0, 130},
        {"another figure", 0, 0, false, 0, 130},
        {"a lintel of the level from 150 up", 150, 300, false, 0, 165, true},
        {"a lintel of the level above his head", 190, 300, false, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stance(0, {500, 0, 0});
        scriptworldtest::FakeActor* body = nullptr;
        World* level = nullptr;
        if (c.level)
        {
            mWorld->RemoveActor(mWalkers[1]);
            Wall lintel = {800, 200, 200, 200};
            lintel.low = c.low, lintel.high = c.high;
            level = MakeWorld({lintel});
            ASSERT_NE(level, nullptr);
        }
        else if (c.high > 0.0f)
        {
            mWorld->RemoveActor(mWalkers[1]);
            body = Box(c.what, {500, 0, 230}, 300, 30, c.low, c.high);
        }
        else
        {
            Stance(1, {500, 0, 200});
            mWalkers[1]->mActorCollisionDistance = c.distance;
            if (c.hero)
                mWorld->SetHero(mWalkers[1]);
        }
        Take(0, AnimMoveCtrl::kModeActors | (level ? AnimMoveCtrl::kModeWalls : 0));
        if (level)
            mWalkers[0]->GetMoveController()->SetCollisionWorlds(level, nullptr);
        Go(0, {0, 0, 1});
        // He stops up to what he meets within a sixteenth of a frame's step.
        const float step = At(0).z;
        for (int f = 1; f < 80; ++f)
            Go(0, {0, 0, 1});
        if (c.stopsAt > 0.0f)
        {
            EXPECT_LE(At(0).z, c.stopsAt + 0.01f) << "into it";
            EXPECT_GT(At(0).z, c.stopsAt - step / 16.0f - 0.01f) << "stopped short";
        }
        else
            EXPECT_GT(At(0).z, 400.0f) << "did not walk on under it";
        mWorld->SetHero(nullptr);
        mWalkers[1]->mActorCollisionDistance = 0;
        if (level)
        {
            mWalkers[0]->GetMoveController()->SetCollisionWorlds(nullptr, nullptr);
            World::Destroy(level);
            mWorld->AddActor(mWalkers[1]);
        }
        if (body)
        {
            body->mNode->GetMoveCollisionSet().Clear();
            mWorld->RemoveActor(body);
            mWorld->AddActor(mWalkers[1]);
        }
    }
}

TEST_F(AnimMoveYard, AFiguresBodyReachesHisHeadWhereHisPoseTakesItFlatTopped)
{
    // A figure walks +z at a slab across his way from its front at z = 200 to z = 400 (a crawl
    // space, a low window's lintel, an overhang), its underside at its height. His head is the
    // frame the level script names on his head's bone, and his head's top 12 over it; his pose
    // takes it down when he crouches. He walks under a slab above his head's top and stops with his
    // whole reach (35) from one below it, however near his head's top (over its bone too); without
    // a named head his body reaches twice his waist.
    struct Case
    {
        const char* what;
        float head;    ///< his head's bone's height; 0 none named
        float slab;    ///< the slab's underside
        bool under;    ///< he walks under it
    } cases[] = {
        {"crouched, at a crawl space 140 high", 125, 140, true},
        {"crouched, at a window 125 high", 125, 125, false},
        {"crouched, his head's top just under a slab", 125, 136, false},
        {"standing, at the crawl space", 170, 140, false},
        {"standing, at an overhang just over his head's bone", 170, 172, false},
        {"standing, at an overhang just under his head's top", 170, 181, false},
        {"standing, at an overhang just over his head's top", 170, 183, true},
        {"no head named, at an overhang at 175", 0, 175, false},
        {"no head named, at an overhang at 185", 0, 185, true},
    };
    const DrawnHead head(mFigure);
    ASSERT_TRUE(head.Made());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Quad> yard = Solid(-300, 200, 300, 400, c.slab, c.slab + 25);
        yard.push_back(Ground());
        Yard(yard);
        head.At({0, c.head, 0});
        head.Name(c.head > 0.0f);
        ::Frame::SetIdentity(mFigure->GetNode()->GetEngineFrame());
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* controller = mFigure->GetMoveController();
        controller->Reset();
        controller->SetMode(AnimMoveCtrl::kModeWalls);
        controller->SetFlags(AnimMoveCtrl::kAlongDirection | AnimMoveCtrl::kCurrentChannelOnly);
        controller->PlayAnim(mWalk, kAll, 0, 0, 1);
        // 120 a second, 6 a frame.
        for (int f = 0; f < 80; ++f)
            Walk({0, 0, 1});
        if (c.under)
            EXPECT_GT(FigureAt().z, 400.0f) << "held at " << FigureAt().z;
        else
        {
            EXPECT_LE(FigureAt().z, 200.0f - 35.0f + 0.01f) << "into it";
            EXPECT_GT(FigureAt().z, 200.0f - 35.0f - 6.0f / 16.0f - 0.01f) << "stopped short";
        }
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(mYard);
        mYard = nullptr;
    }

    // Crouched under a slab 165 high he is stood up (as a script's placement may stand him), his
    // head in it: he walks out from under it either way, and no further into it.
    std::vector<Quad> yard = Solid(-300, 200, 300, 400, 165, 190);
    yard.push_back(Ground());
    Yard(yard);
    for (const float way : {1.0f, -1.0f})
    {
        SCOPED_TRACE(way > 0 ? "out ahead" : "out back");
        head.Name(true);
        head.At({0, 125, 0});
        const Vector under = {0, 0, 300};
        ::Frame::Translate(mFigure->GetNode()->GetEngineFrame(), &under, kCombineReplace);
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* controller = mFigure->GetMoveController();
        controller->Reset();
        controller->SetMode(AnimMoveCtrl::kModeWalls);
        controller->SetFlags(AnimMoveCtrl::kAlongDirection | AnimMoveCtrl::kCurrentChannelOnly);
        controller->PlayAnim(mWalk, kAll, 0, 0, 1);
        Walk({0, 0, 0});
        head.At({0, 170, 0});
        for (int f = 0; f < 40; ++f)
            Walk({0, 0, way});
        EXPECT_TRUE(way > 0 ? FigureAt().z > 400.0f + 35.0f : FigureAt().z < 200.0f - 35.0f)
            << "held under it at " << FigureAt().z;
    }
}

TEST_F(AnimMoveYard, AGaitsBobNeverLowersHisFigureWhateverItsPeaks)
{
    // His head bobs between 150 and a peak a little lower each step (a blend's), a step every
    // 0.4 s, at 15 and 60 frames a second: his figure's top stays at the highest peak of the last
    // second, 12 over it, never down at a step's low point; let down to a crouch, it comes down
    // within a second and a bit.
    const DrawnHead head(mFigure);
    ASSERT_TRUE(head.Made());
    for (const float seconds : {1.0f / 15.0f, 1.0f / 60.0f})
    {
        SCOPED_TRACE(testing::Message() << "a frame " << seconds << " s");
        AnimMoveCtrl* controller = StartWalking({0, 0, 0}, 0);
        float lowest = 1e9f;
        const int frames = int(4.0f / seconds);
        for (int f = 0; f < frames; ++f)
        {
            const float t = float(f) * seconds, step = std::fmod(t, 0.4f) / 0.4f;
            const float peak = 170.0f - 0.01f * std::floor(t / 0.4f);
            head.At({0, 150.0f + (peak - 150.0f) * std::fabs(std::cos(3.14159265f * step)), 0});
            ::Frame::SyncDirtyList();
            Walk({0, 0, 0}, seconds);
            if (t > 0.5f)
                lowest = std::min(lowest, controller->FigureTop());
        }
        EXPECT_GT(lowest, 170.0f - 0.2f + 12.0f) << "his figure down at a step's low point";
        head.At({0, 125, 0});
        ::Frame::SyncDirtyList();
        for (int f = 0; f < int(1.3f / seconds); ++f)
            Walk({0, 0, 0}, seconds);
        EXPECT_NEAR(controller->FigureTop(), 137.0f, 0.01f) << "not down to his crouch";
    }
}
} // namespace
} // namespace animmovetest
