// The move skill over the actor layer's services as start-up installs them: states added to
// the real players, their transition and reset, footsteps on the ground under the actor, the
// strike of a contact weapon, and the path follower steering the movement controller over
// the script world's path-finding graph.
#include "animmovectrl.h"
#include "frame.h"
#include "hbclock.h"
#include "hbresource.h"
#include "move.h"
#include "moveanimplayerstate.h"
#include "movepathfollower.h"
#include "moveskillhooks.h"
#include "navgraphwriter.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"
#include "rdanimset.h"
#include "scriptworld_fixture.h"
#include "staticanimplayerstate.h"
#include "tsastarpathfinder.h"
#include "tsgroundtype.h"
#include "tsheroactor.h"
#include "tsnoise.h"
#include "tstrigger.h"
#include "tsweaponcontact.h"
#include "w3danimobject.h"
#include "walker_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
using scriptworldtest::ScriptWorldTest;

// Drives the move skill on a walker actor in a test script world, with a clock that moves only
// when a test steps it. The fixture files one walk animation under the kind and cell that the
// knife's walk entry names, so a state asking for animation 20 finds it through the weapon in
// hand. Tests add states to the actor's players, make one current by setup or by request, and then
// step frames. The hook table, animation sets, resource paths and ground types live outside the
// fixture, so whatever a test installs there has to be undone at its end.
constexpr int32_t kWalkState = 20;
constexpr int32_t kKind = 3;
constexpr int32_t kWalkCell = 7;

// Records each strike instead of carrying it out, so a test can check both how often the knife was
// used and which victim was passed, a null one included. The pointers are stored without taking a
// reference.
class StrikingKnife : public TsWeaponContact
{
public:
    int32_t LoadModel(const char*) override { return 0; }
    int32_t Strike(TsActor* actor) override
    {
        mStrikes.push_back(actor);
        return 1;
    }
    std::vector<TsActor*> mStrikes;
};

class MoveServices : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so it has to be
        // checked here before the world is used.
        if (HasFatalFailure())
            return;
        MoveSkillHooksInstall();
        HbGameClock* clock = HbGameClock::Instance();
        // Game time counts in ticks of HbPerformanceFrequency, so this starts the clock at 1000
        // seconds rather than at zero.
        clock->mGameTime = 1000 * HbPerformanceFrequency();
        AnimSetFreeAll();
        // The path follower test needs a walk that carries the actor along, hence the 120 on z.
        ASSERT_NE(mAnims.Add("T_WALK_ANM", {0, 0, 120}), nullptr);
        AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, ~0u);
        mActor = walkertest::MakeWalker();
        ASSERT_NE(mActor, nullptr);
        mKnife = new StrikingKnife();
        mKnife->AddRef();
        // The entry must name the same kind and cell, 3 and 7, as the variant added above;
        // otherwise the walk state has nothing to play.
        mKnife->GetAnimation(kWalkState)->SetAnimation(kKind, kWalkCell);
        mActor->SetWeapon(mKnife);
    }
    void TearDown() override
    {
        // SetUp may have stopped before either object was made, so both are checked. The actor
        // goes first, while the fixture's own reference still keeps its weapon alive.
        if (mActor)
            mActor->Release();
        if (mKnife)
            mKnife->Release();
        AnimSetFreeAll();
        // Assigning an empty table takes the installed hooks away, so they do not reach into the
        // next test.
        GetMoveSkillHooks() = MoveSkillHooks();
        ScriptWorldTest::TearDown();
    }

    /// One frame: the move player, then the model's motor (which steps the controller).
    void Frame(float seconds)
    {
        HbGameClock* clock = HbGameClock::Instance();
        // The time advances in ticks while the step is given in seconds, and both must describe
        // the same frame: 0.05 s adds a twentieth of HbPerformanceFrequency.
        clock->mGameTime += int64_t(double(seconds) * double(HbPerformanceFrequency()));
        clock->mStepSeconds = seconds;
        mActor->GetMovePlayer()->Update();
        static_cast<W3dAnimObject*>(mActor->GetNode())->GetMotor().Update();
    }

    walkertest::Animations mAnims;
    walkertest::Walker* mActor = nullptr;
    StrikingKnife* mKnife = nullptr;
};

// Follows one description through every way in: added as a move state, added as a static state,
// changed by the tuning hook, and finally played by Setup and ended by Exit.
TEST_F(MoveServices, StatesAddedByTheSkillPlayOnTheActorsPlayers)
{
    // Constructing the skill is enough to give both players their slots; index 0 is current
    // although no state has been added yet.
    MoveMSState skill(mActor);
    AnimPlayerStateMachine* move = mActor->GetMovePlayer();
    AnimPlayerStateMachine* still = mActor->GetStaticPlayer();
    EXPECT_EQ(move->GetStateCount(), MoveMSState::kMoveStateSlots);
    EXPECT_EQ(still->GetStateCount(), MoveMSState::kStaticStateSlots);
    EXPECT_EQ(move->GetCurrentStateIndex(), 0);

    MoveStateDescription walk;
    walk.stateId = 11;
    walk.animation = kWalkState;
    walk.controllerMode = 3;
    walk.controllerFlags = 0x70;
    walk.controllerLimit = 50.0f;
    walk.playMode = 1;
    walk.entryValue = 1;
    walk.followUp = 3;
    walk.time1 = 0.5f;
    walk.time2 = 0.25f;
    auto* state = HbCastTo<MoveAnimPlayerState>(skill.AddMoveState(walk));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(move->GetState(11), state);
    EXPECT_TRUE(MoveAnimPlayerState::sClassPool.Get()->Contains(state)) << "from the pool";
    EXPECT_EQ(state->mValue, 11);
    EXPECT_EQ(state->mAnimState, kWalkState);
    EXPECT_EQ(state->mMoveMode, 3);
    EXPECT_EQ(state->mMoveFlags, 0x70);
    EXPECT_FLOAT_EQ(state->mMaxStep, 50.0f);
    EXPECT_EQ(state->mPlayKind, 1);
    EXPECT_EQ(state->mLockOnEnter, 1);
    EXPECT_EQ(state->mDefaultNext, 3);
    // Durations are stored in clock ticks, so they are divided by the frequency before being
    // compared with the description's seconds.
    const double f = double(HbPerformanceFrequency());
    EXPECT_NEAR(double(state->mMinimumDuration) / f, 0.5, 1e-9) << "time 1 gates leaving";
    EXPECT_NEAR(double(state->mReentryDelay) / f, 0.25, 1e-9) << "time 2 gates entering again";

    MoveStateDescription aim = walk;
    aim.stateId = 7;
    // The description's channel ends up as the static state's bone profile, checked below.
    aim.channel = 2;
    AnimPlayerState* upper = skill.AddStaticState(aim);
    ASSERT_NE(HbCastTo<StaticAnimPlayerState>(upper), nullptr);
    EXPECT_EQ(still->GetState(7), upper);
    EXPECT_EQ(upper->mBoneProfile, 2);
    // Slots are numbered from 0, so an id equal to the slot count is the first one out of range.
    aim.stateId = MoveMSState::kStaticStateSlots;
    EXPECT_EQ(skill.AddStaticState(aim), nullptr) << "past the slots";

    // The tuning functions reach the same states.
    const MoveAnimStateTuning tuning = {kWalkState, 5, 0, nullptr, int64_t(f), 0};
    // Tuning changes the existing state in place: through the pointer taken earlier, the follow-up
    // goes from 3 to 5 and the lock from 1 to 0. Slot 12 was never filled, so there the hook
    // answers false.
    EXPECT_TRUE(GetMoveSkillHooks().tuneState(mActor, kMoveAnimPlayer, 11, &tuning));
    EXPECT_EQ(state->mDefaultNext, 5);
    EXPECT_EQ(state->mLockOnEnter, 0);
    EXPECT_FALSE(GetMoveSkillHooks().tuneState(mActor, kMoveAnimPlayer, 12, &tuning)) << "no state";
    EXPECT_EQ(GetMoveSkillHooks().getMoveStateIndex(mActor), 0);
    // With no actor the answer is -1, which cannot be mistaken for slot 0.
    EXPECT_EQ(GetMoveSkillHooks().getMoveStateIndex(nullptr), -1);

    // Setup starts the player's current state; Exit resets both players.
    GetMoveSkillHooks().initPlayer(mActor, kMoveAnimPlayer, MoveMSState::kMoveStateSlots, 11);
    // After initPlayer the state is added again and fetched afresh from slot 11, so the checks
    // below do not rest on the earlier pointer.
    ASSERT_NE(skill.AddMoveState(walk), nullptr);
    state = HbCastTo<MoveAnimPlayerState>(move->GetState(11));
    skill.Setup();
    RdAnimChannel* channel = state->mChannel.IsValid() ? HbCastTo<RdAnimChannel>(state->mChannel.GetObject()) : nullptr;
    ASSERT_NE(channel, nullptr) << "the walk plays";
    EXPECT_EQ(state->mStatus, AnimPlayerState::kPlaying);
    Frame(0.05f);
    EXPECT_EQ(mActor->GetMoveController()->GetMoveFlags(), 0x70u) << "its settings move the actor";
    skill.Exit();
    EXPECT_EQ(move->GetCurrentStateIndex(), 0);
    // A ramp whose target lies below its start is a fade out; Exit leaves the channel to finish
    // it.
    EXPECT_LT(channel->GetRampTo(), channel->GetRampFrom()) << "faded out";
}

// The noise is chosen in two steps: the ground byte of the actor's collision colour picks the
// ground type, then the player's current state index picks the trigger, with 31 for the crouched
// walk, 11 for the walk and 26 for the run.
TEST_F(MoveServices, FootstepsSoundTheGroundUnderTheActorAndTheStrikeReachesTheKnife)
{
    ASSERT_EQ(TriggerManager::Create(), 1);
    const std::string grounds = "GroundCreateTypeBegin GRASS 3\n"
                                "GroundSetTriggerWalk MEDIUM_NORMAL\n"
                                "GroundSetTriggerRun HEAVY_SUSPECT\n"
                                "GroundSetTriggerCrouchedWalk LIGHT_NORMAL\n"
                                "GroundCreateTypeEnd\n";
    // TsGroundTypesLoad takes no path, so the script is written to the working directory under a
    // fixed name and removed at the end.
    FILE* file = std::fopen("grounds.scr", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(grounds.data(), 1, grounds.size(), file);
    std::fclose(file);
    TsGroundTypesLoad();
    ASSERT_NE(TsFindGroundType(3), nullptr);

    // The hero's steps make the ground's noise, whose row tells which step it was.
    auto* hero = new TsHeroActor();
    hero->AddRef();
    hero->SetModel(W3dAnimObject::Create());
    hero->mEnemyFamily = HeroEnemyFamily;
    MoveMSState skill(hero);
    struct Case
    {
        int32_t state;
        const char* noise;
    };
    // Rising rows: each step raises the level above the one before.
    const Case cases[] = {{31, "LIGHT_NORMAL"}, {11, "MEDIUM_NORMAL"}, {26, "HEAVY_SUSPECT"}};
    hero->mCollision.color[TsActor::kGroundIdByte] = 9; // no such ground: nothing
    // Init's last argument makes state 26 current without any state being added; the footstep
    // event needs just the index.
    hero->GetMovePlayer()->Init(MoveMSState::kMoveStateSlots, hero, 26);
    skill.OnEvent(MoveMSState::kEventLeftFoot);
    EXPECT_EQ(hero->GetSoundLevel(), 0u);
    hero->mCollision.color[TsActor::kGroundIdByte] = 3;
    for (const Case& c : cases)
    {
        hero->GetMovePlayer()->Init(MoveMSState::kMoveStateSlots, hero, c.state);
        skill.OnEvent(MoveMSState::kEventRightFoot);
        EXPECT_EQ(hero->GetSoundLevel(), TsNoiseRowLevel(TsNoiseRowByName(c.noise))) << c.state;
    }

    // Event 13 strikes with the knife in hand, with no victim named.
    MoveMSState walkerSkill(mActor);
    // The knife is in the walker's hand, not the hero's, so the strike needs a skill built on the
    // walker.
    walkerSkill.OnEvent(MoveMSState::kEventStrike);
    ASSERT_EQ(mKnife->mStrikes.size(), 1u);
    EXPECT_EQ(mKnife->mStrikes[0], nullptr);

    hero->Release();
    TsGroundTypesFree();
    TriggerManager::Free();
    std::remove("grounds.scr");
}

TEST_F(MoveServices, ThePathFollowerSteersTheControllerOverTheLevelsGraph)
{
    // An L of three cells: from the origin the way to (150, -250) turns the corner.
    const std::vector<NavRect> rects = {{-100, 100, 100, -100}, {100, 100, 300, -100}, {100, -100, 300, -300}};
    // The origin lies in the first rectangle and the goal in the third, which spans 100 to 300 in
    // x and -100 to -300 in z. A straight line to the goal would leave the first cell at x = 60, z
    // = -100, where no cell follows, so the way has to cross the shared edges at x = 100 and z =
    // -100.
    const std::vector<uint8_t> bytes = NavGraphWriter::Bytes(NavGraphWriter::FromRectangles(rects));
    FILE* file = std::fopen("hooks_nav.as", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    HbResourceManager* resources = HbResourceManager::Instance();
    resources->AddPath("HOOKS_NAV_AS", "hooks_nav.as");

    MovePathFollower follower(mActor);
    const Vector goal = {150.0f, 0.0f, -250.0f};
    follower.SetTargetPosition(&goal);
    EXPECT_EQ(follower.Start(MovePathFollower::kAstar, 1.0f), 0) << "no graph yet";
    ASSERT_EQ(mWorld->LoadAStar("HOOKS_NAV_AS"), 1);
    follower.SetTargetPosition(&goal);
    ASSERT_EQ(follower.Start(MovePathFollower::kAstar, 1.0f), 1);
    EXPECT_GE(follower.GetWaypointCount(), 2) << "through the portals";
    AnimMoveCtrl* controller = mActor->GetMoveController();
    EXPECT_TRUE(controller->GetMoveFlags() & AnimMoveCtrl::kStopOnGoal) << "the controller has the goal";

    // The walk moves the actor; the follower counts what the controller moved.
    MoveMSState skill(mActor);
    MoveStateDescription walk;
    walk.stateId = 11;
    walk.animation = kWalkState;
    walk.controllerFlags = 0;
    walk.playMode = 1;
    ASSERT_NE(skill.AddMoveState(walk), nullptr);
    mActor->GetMovePlayer()->SetRequest(11, 0);
    // A frame of no length lets the player take up the request before any distance is counted.
    Frame(0.0f);
    float travelled = 0.0f;
    for (int i = 0; i < 5; ++i)
    {
        Frame(0.05f);
        // The controller keeps only the last frame's distance, so it is added up here every frame,
        // just as the follower's Step must do.
        travelled += controller->GetLastDistance();
        follower.Step(nullptr);
    }
    EXPECT_GT(travelled, 0.0f);
    EXPECT_FLOAT_EQ(follower.GetTravelled(), travelled);
    EXPECT_FLOAT_EQ(GetMoveSkillHooks().getMovedDistance(mActor), controller->GetLastDistance());

    // LineAstar off the graph fails.
    const Vector away = {2000.0f, 0.0f, 0.0f};
    // The graph ends at x = 300, far short of this target.
    follower.SetTargetPosition(&away);
    EXPECT_EQ(follower.Start(MovePathFollower::kLineAstar, 1.0f), 0);

    // An actor standing off the graph starts his way at the graph's nearest point, found
    // within 100 units; farther off there is no way.
    const struct
    {
        // The graph's left edge is at x = -100, so -150 stands 50 units off it and -201 stands 101
        // off, just past the limit.
        float x;
        int32_t started;
    } offGraph[] = {{-150.0f, 1}, {-201.0f, 0}};
    for (const auto& c : offGraph)
    {
        SCOPED_TRACE(c.x);
        const Vector at = {c.x, 0.0f, 0.0f};
        mActor->GetNode()->SetWorldPosition(&at);
        ::Frame::SyncDirtyList();
        follower.SetTargetPosition(&goal);
        EXPECT_EQ(follower.Start(MovePathFollower::kAstar, 1.0f), c.started);
        if (c.started)
        {
            // The nearest point to (-150, 0) is straight across on the left edge, at (-100, 0).
            EXPECT_FLOAT_EQ(follower.GetCurrentWaypoint()->x, -100.0f);
            EXPECT_FLOAT_EQ(follower.GetCurrentWaypoint()->z, 0.0f);
        }
    }
    mWorld->SetScene(nullptr);
    resources->RemovePath("HOOKS_NAV_AS");
    std::remove("hooks_nav.as");
}

} // namespace
