// The motor-skill base as the skill table runs it, the move skill's players, footsteps and
// strike, the module "skills" with its constants and tuning functions, and the constant
// modules of the animation states.
#include "gameplay_fixture.h"
#include "hbclock.h"
#include "move.h"
#include "script_fixture.h"
#include "scriptworldmanager.h"
#include "skillconstants.h"
#include "skillids.h"
#include "tsanimactor.h"
#include "tsmotorskills.h"
#include "tsskillregistry.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace gameplaytest
{
namespace move_test
{
namespace
{

namespace
{

// Written by the TestSkill operations and compared as a whole list, so an extra, missing or
// reordered call fails a test. SetUp clears it once scripting has started, and frame() clears it
// before each run of the table.
std::vector<std::string> gLog;
// Raised by TestSkill's constructor and lowered by its destructor, so a skill that a factory or a
// table leaves undeleted shows as a count too high.
int gLiveSkills = 0;

constexpr int32_t kTestSkillA = 0x7001;
constexpr int32_t kTestSkillB = 0x7002;
// The twins differ in id but are registered under one name, which lets the tests tell a lookup by
// id from a lookup by name.
constexpr int32_t kTwinFirst = 0x7101;
constexpr int32_t kTwinSecond = 0x7102;

/// Logs every operation with its name and what the table showed when Loop ran.
class TestSkill : public TsMotorSkill
{
public:
    TestSkill(TsActor* owner, const char* name) : TsMotorSkill(owner, name) { ++gLiveSkills; }
    ~TestSkill() override { --gLiveSkills; }
    void Init() override { gLog.push_back("Init " + mName); }
    void Setup() override { gLog.push_back("Setup " + mName); }
    void Enter() override { gLog.push_back("Enter " + mName); }
    void Exit() override { gLog.push_back("Exit " + mName); }
    // The mask 0xB keeps the bits 1, 2 and 8 of the table's flags. They are logged before Loop
    // sets one itself, so "flags 0 error 0" means the table had cleared them before it called
    // Loop.
    int32_t Loop() override
    {
        TsMotorSkills* table = mOwner->GetMotorSkills();
        gLog.push_back("Loop " + mName + " flags " + std::to_string(table->mFlags & 0xB) + " error " +
                       std::to_string(table->mError));
        table->mFlags |= TsMotorSkills::kSucceeded;
        // An unusual value, so a test can see that LoopSkill hands Loop's own result back to its
        // caller.
        return 7;
    }
    // Logs its call because AddSkill is expected to attach a skill after the factory has run
    // Setup; the 1 accepts the actor.
    int32_t AttachTo(TsActor* owner) override
    {
        gLog.push_back("AttachTo " + mName);
        return 1;
    }
    // Compares the pointer with Python's single False object: Py_False is refused with 0 and
    // anything else, Py_None included, is accepted with 1. No reference is taken.
    int32_t SetParameters(PyObject* parameters) override { return parameters != Py_False; }
};

// The name is a template argument, so one body yields a separate plain function for each name, as
// AddSkillState is given below. A made skill belongs to the caller; a refused one is deleted here
// and null is returned.
template <const char* Name> TsMotorSkill* Factory(TsActor* owner, PyObject* parameters)
{
    auto* skill = new TestSkill(owner, Name);
    if (!skill->SetParameters(parameters))
    {
        delete skill;
        return nullptr;
    }
    // Setup comes after the parameters are accepted, so a refused skill logs nothing.
    skill->Setup();
    return skill;
}

// These are named arrays rather than literals because a string literal cannot be a template
// argument; an array with static storage can.
constexpr char kNameA[] = "MS_TEST_A";
constexpr char kNameB[] = "MS_TEST_B";
constexpr char kTwin[] = "MS_TWIN";
constexpr char kHeroMove[] = "MS_HEROMOVE";

// Runs as a queued registration rather than during static initialisation itself, when other files'
// statics may not be made yet.
int RegisterTestSkills()
{
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    registry->AddSkillState(kTestSkillA, kNameA, __FILE__, Factory<kNameA>, __LINE__);
    registry->AddSkillState(kTestSkillB, kNameB, __FILE__, Factory<kNameB>, __LINE__);
    // The order of the twins matters: the name is expected to answer the id registered last, which
    // is kTwinSecond.
    registry->AddSkillState(kTwinFirst, kTwin, __FILE__, Factory<kTwin>, __LINE__);
    registry->AddSkillState(kTwinSecond, kTwin, __FILE__, Factory<kTwin>, __LINE__);
    // A stand-in under the hero move skill's id and name: its class comes with the hero.
    registry->AddSkillState(kMsHeroMoveId, kHeroMove, __FILE__, Factory<kHeroMove>, __LINE__);
    return 1;
}

// Queued by a static initialiser, as every skill source file does.
[[maybe_unused]] const int32_t gQueued = TsSkillRegistry::Instance()->AddRegistration(RegisterTestSkills);

/// A script world of the test's own, its scripting started (skills and the constant
/// modules made), stopped at the end.
class SkillsModule : public scripttest::ScriptTest
{
protected:
    // The constant publisher and the pending modules are installed between StopScripting and
    // StartScripting, so they are in place when scripting starts and the tests can import the
    // modules at once.
    void SetUp() override
    {
        ScriptTest::SetUp();
        mWorld = new ScriptWorldManager();
        mWorld->StopScripting();
        // What the actor layer's start-up installs: classes publish their ids in "skills".
        TsSkillRegistry::Instance()->SetConstantPublisher(
            [](const char* name, int32_t value) { return ScriptWorldManager::Instance()->AddSkillConstant(name, value); });
        for (const char* name : {"he_map", "map_states", "target_path", "pan_action", "casing", "projectil"})
            mWorld->RegisterPendingModule(name, SkillConstantModuleFor(name), 0);
        mWorld->StartScripting();
        ASSERT_EQ(mWorld->IsScriptingStarted(), 1);
        // Leaves each test an empty log, whatever ran while scripting started.
        gLog.clear();
    }
    // The publisher is taken out before the world is deleted because its lambda calls into the
    // script world manager. The registry is a singleton and would otherwise keep it past this
    // fixture.
    void TearDown() override
    {
        mWorld->StopScripting();
        TsSkillRegistry::Instance()->SetConstantPublisher(nullptr);
        delete mWorld;
        ScriptTest::TearDown();
    }
    std::string Eval(const std::string& e) { return scripttest::Eval(e); }

    // Owned by the fixture: made in SetUp and deleted in TearDown after scripting has stopped.
    ScriptWorldManager* mWorld = nullptr;
    Services mServices;
};

TEST_F(SkillsModule, ConstantsIdsAndTheRegistryUnderOneName)
{
    ASSERT_EQ(scripttest::Exec("import skills, he_map, map_states, target_path, pan_action, casing, projectil"),
              "");
    // Eval answers with the value's printed text, so the id is compared in decimal: 0x9003 is
    // "36867".
    EXPECT_EQ(Eval("skills.MS_HEROMOVE"), std::to_string(0x9003));
    // Two names may carry the same number; both of these are 2, which is also the value of
    // MS_SUCCEEDED, so a bare 2 does not tell which was meant.
    EXPECT_EQ(Eval("skills.MS_ERROR_MDOF_FINISH, skills.MS_ERROR_MOVE_OUT_ASTAR"), "(2, 2)");
    EXPECT_EQ(Eval("skills.MS_SUCCEEDED, skills.MS_FAILED, skills.MS_ERROR_NO_AMMO, "
                   "skills.MS_ERROR_CAN_NOT_SHOOT_CLOSE_COLLISION"),
              "(2, 8, 1, 11)");
    EXPECT_EQ(Eval("he_map.Run, he_map.LadderStandDown, he_map.All, map_states.CrouchDeath, "
                   "target_path.LineAstar, pan_action.Shoot2"),
              "(26, 85, 65535, 91, 2, 4)");
    EXPECT_EQ(Eval("casing.id_model_1, projectil.id_model_panzer"), "(0, 0)");
    // These two read the constants straight from the C++ side. SetUp registers no module named
    // he_sap or pan_map, so a script import is not the way to them here.
    EXPECT_EQ(SkillConstantValue("he_sap", "CrouchStand"), 35);
    EXPECT_EQ(SkillConstantValue("pan_map", "WalkBack"), 71);
    // A name without a constant table answers null instead of an empty module.
    EXPECT_EQ(SkillConstantModuleFor("anim"), nullptr);

    // Two classes under one name: both ids stay, the name answers the later.
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    EXPECT_STREQ(registry->GetSkillName(kTwinFirst), kTwin);
    EXPECT_STREQ(registry->GetSkillName(kTwinSecond), kTwin);
    EXPECT_EQ(registry->GetSkillId(kTwin), kTwinSecond);
    EXPECT_EQ(Eval("skills.MS_TWIN"), std::to_string(kTwinSecond));
    // An unregistered id has no name. frame() in the next test relies on this null to choose its
    // fallback name.
    EXPECT_EQ(registry->GetSkillName(0x6666), nullptr);

    // Scripting stops and starts again: the same module comes back, and the functions the
    // module held stay callable until the interpreter has gone.
    mWorld->StopScripting();
    mWorld->StartScripting();
    ASSERT_EQ(scripttest::Exec("import skills"), "");
    EXPECT_EQ(Eval("skills.MS_ERROR_MOVE_NO_PATH, callable(skills.MAPInitialization)"), "(5, True)");
}

TEST_F(SkillsModule, MadeByItsFactoryAndRunInTheTablesOrder)
{
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    auto* actor = new TsAnimActor();
    // The test holds its own reference to the actor until the Release at the end.
    actor->AddRef();
    TsMotorSkills* table = actor->GetMotorSkills();

    // What NewAddSkill does: the factory, then the table's AddSkill.
    for (int32_t id : {kTestSkillA, kTestSkillB})
        ASSERT_EQ(table->AddSkill(registry->CreateSkillState(id, actor, Py_None)), 1);
    // Adding a skill sets it up and attaches it, but neither Init nor Enter runs yet; those wait
    // for LoopSkill.
    EXPECT_EQ(gLog, (std::vector<std::string>{"Setup MS_TEST_A", "AttachTo MS_TEST_A", "Setup MS_TEST_B",
                                              "AttachTo MS_TEST_B"}));
    const int live = gLiveSkills;
    // Py_False makes SetParameters answer 0, so the factory deletes the new skill and the live
    // count must return to what it was just before.
    EXPECT_EQ(registry->CreateSkillState(kTestSkillA, actor, Py_False), nullptr);
    EXPECT_EQ(gLiveSkills, live) << "a refused skill is not left behind";

    // Runs one frame of the table from a deliberately dirty start: both result flags are set and
    // the error is 9, so a logged "flags 0 error 0" can come only from LoopSkill clearing them. An
    // id without a name, such as 0x6666, is run as "MS_UNKNOWN".
    auto frame = [&](int32_t id)
    {
        gLog.clear();
        table->mFlags |= TsMotorSkills::kSucceeded | TsMotorSkills::kFailed;
        table->mError = 9;
        const char* name = registry->GetSkillName(id);
        return table->LoopSkill(name ? name : "MS_UNKNOWN");
    };
    EXPECT_EQ(frame(kTestSkillA), 7);
    EXPECT_EQ(gLog, (std::vector<std::string>{"Enter MS_TEST_A", "Loop MS_TEST_A flags 0 error 0"}));
    frame(kTestSkillA);
    EXPECT_EQ(gLog, (std::vector<std::string>{"Loop MS_TEST_A flags 0 error 0"})) << "Enter once only";

    // A reset of the skill already running calls Init and then Loop, with no Exit and no second
    // Enter, and the request bit is used up by that frame.
    table->mFlags |= TsMotorSkills::kResetRequested;
    frame(kTestSkillA);
    EXPECT_EQ(gLog, (std::vector<std::string>{"Init MS_TEST_A", "Loop MS_TEST_A flags 0 error 0"}));
    EXPECT_EQ(table->mFlags & TsMotorSkills::kResetRequested, 0u);

    // With a reset and a change of skill in the same frame, the old skill exits first, then the
    // new one gets Init before Enter, and Loop comes last.
    table->mFlags |= TsMotorSkills::kResetRequested;
    frame(kTestSkillB);
    EXPECT_EQ(gLog, (std::vector<std::string>{"Exit MS_TEST_A", "Init MS_TEST_B", "Enter MS_TEST_B",
                                              "Loop MS_TEST_B flags 0 error 0"}));

    // A name the actor lacks runs the do-nothing skill and says so.
    EXPECT_EQ(frame(0x6666), 1);
    // B is left, and nothing more is logged because the skill that takes over is not a TestSkill.
    EXPECT_EQ(gLog, (std::vector<std::string>{"Exit MS_TEST_B"}));
    EXPECT_STREQ(table->GetCurrentSkillName(), "MS_DO_NOTHING");
    EXPECT_NE(table->mFlags & TsMotorSkills::kUnknownSkill, 0u);
    EXPECT_NE(table->mFlags & TsMotorSkills::kRunning, 0u);

    // The table's skills must be gone once the actor has left them and the reference is released;
    // the count of 0 covers both A and B.
    actor->ExitMotorSkills();
    actor->Release();
    EXPECT_EQ(gLiveSkills, 0);
}

TEST_F(SkillsModule, StateTimesAndTheScriptCallback)
{
    GameClock clock;
    auto* actor = new TsAnimActor();
    actor->AddRef();
    TestSkill skill(actor, "MS_TIMED");
    clock.Step(0.5f);
    // Stamped after the first step, so the later reading is the 0.25 s since the stamp and not the
    // 0.75 s since the clock was made.
    TsMotorSkillState::StampTime(&skill);
    EXPECT_EQ(skill.mLastTime, HbGameClock::Instance()->mGameTime);
    clock.Step(0.25f);
    EXPECT_NEAR(TsMotorSkillState::UpdateTime(&skill), 0.25f, 1e-6f);
    // Asking again gives 0.25 and not 0, so reading the time does not use it up.
    EXPECT_NEAR(TsMotorSkillState::UpdateTime(&skill), 0.25f, 1e-6f) << "the clock did not move";

    // Both calls return borrowed references, so the test adds nothing to the count it is about to
    // measure. The builtin len serves as a callable that exists without running a script.
    PyObject* callable = PyEval_GetBuiltins() ? PyDict_GetItemString(PyEval_GetBuiltins(), "len") : nullptr;
    ASSERT_NE(callable, nullptr);
    // The baseline for the ownership rule: setting a callback takes one reference, and setting
    // null gives it back.
    const Py_ssize_t before = Py_REFCNT(callable);
    TsMotorSkillState::SetScriptCallback(&skill, callable);
    EXPECT_EQ(Py_REFCNT(callable), before + 1);
    TsMotorSkillState::SetScriptCallback(&skill, nullptr);
    EXPECT_EQ(Py_REFCNT(callable), before);
    // Leaves a callback in place, so the skill is destroyed while still holding one.
    TsMotorSkillState::SetScriptCallback(&skill, callable);
    actor->Release();
}

TEST_F(SkillsModule, MoveSkillPlayersFootstepsAndStrike)
{
    auto* actor = new TsAnimActor();
    actor->AddRef();
    {
        // The inner block ends the life of both move skills before the actor they were made for is
        // released.
        MoveMSState move(actor);
        EXPECT_STREQ(move.GetName(), "MS_MOVE");
        move.Setup();
        move.Exit();
        // The two "init" entries come from the constructor, as the check after counting shows,
        // where construction alone logs them. The transition and the resets come from Setup and
        // Exit.
        EXPECT_EQ(mServices.mCalls, (std::vector<std::string>{"init 0 92 0", "init 1 36 0", "transition", "reset 0",
                                                              "reset 1"}));
        EXPECT_EQ(move.AttachTo(actor), 1);
        // Only an actor of the animated kind will do: null and a plain TsActor are both refused
        // with 0.
        EXPECT_EQ(move.AttachTo(nullptr), 0);
        TsActor plain;
        EXPECT_EQ(move.AttachTo(&plain), 0);
        EXPECT_EQ(move.Loop(), 1);
        EXPECT_NE(actor->GetMotorSkills()->mFlags & TsMotorSkills::kRunning, 0u);

        // Footsteps by the move player's state; other events play nothing.
        const struct
        {
            int32_t state;
            // The expected kind of step, or -1 where the state must stay silent.
            int32_t kind;
        } rows[] = {{11, kWalkStep}, {14, kWalkStep}, {22, kWalkStep}, {25, kWalkStep}, {32, kWalkStep},
                    {51, kWalkStep}, {52, kWalkStep}, {57, kWalkStep}, {59, kWalkStep}, {62, kWalkStep},
                    {26, kRunStep},  {27, kRunStep},  {31, kCrouchedWalkStep}, {35, kCrouchedWalkStep},
                    {39, kCrouchedWalkStep}, {53, kCrouchedWalkStep}, {54, kCrouchedWalkStep},
                    {3, -1},         {15, -1},        {28, -1},   {40, -1},  {58, -1}};
        for (const auto& row : rows)
        {
            mServices.mCalls.clear();
            mServices.mMoveState = row.state;
            // Odd states send event 1 and even states event 2, such as 11 with 1 and 14 with 2.
            // Each step kind and the silent group have states of both parities, so both events are
            // tried on all of them.
            move.OnEvent(row.state % 2 ? 1 : 2);
            // Sent in the same state as the step event, so a list with one entry proves that event
            // 5 added nothing.
            move.OnEvent(5);
            const auto expected = row.kind < 0 ? std::vector<std::string>{}
                                               : std::vector<std::string>{"step " + std::to_string(row.kind)};
            EXPECT_EQ(mServices.mCalls, expected) << row.state;
        }
        // Event 13 strikes; with nothing in hand no weapon strikes.
        mServices.mCalls.clear();
        // Overrides Strike to count its calls, which shows that OnEvent reaches it through the
        // virtual call and that a derived skill can replace the strike.
        struct Counting : MoveMSState
        {
            using MoveMSState::MoveMSState;
            int32_t Strike() override { return ++strikes; }
            int32_t strikes = 0;
        } counting(actor);
        counting.OnEvent(13);
        EXPECT_EQ(counting.strikes, 1);
        EXPECT_EQ(move.Strike(), 1);
        // Holds just the construction of counting, since the list was cleared before it: neither
        // strike reached the services.
        EXPECT_EQ(mServices.mCalls, (std::vector<std::string>{"init 0 92 0", "init 1 36 0"}));
    }
    actor->Release();
}

TEST_F(SkillsModule, MapAndSapInitializationTuneKnownStates)
{
    auto* actor = new TsAnimActor();
    actor->AddRef();
    ASSERT_EQ(scripttest::Exec("import skills\nclass Guard: pass\nguard = Guard()\nother = Guard()"), "");
    // The dictionary returns a borrowed reference and goes on holding the object. The second
    // object, other, is left unbound on purpose.
    actor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "guard"));
    mWorld->AddActor(actor);
    // State 99 is left out so that its tuple can be skipped as unknown; 7 is known, so its
    // three-field tuple is skipped for its length alone.
    mServices.mKnownStates = {11, 7};

    ASSERT_EQ(scripttest::Exec("r = skills.MAPInitialization(guard, [(11, 3, 12, 1, 'STEP', 0.5, 1.25, 'x'),"
                               " (99, 1, 1, 1, None, 1.0, 1.0, 0), (7, 1, 2)])"),
              "");
    EXPECT_EQ(Eval("r"), "None");
    const int64_t f = HbPerformanceFrequency();
    // Seconds become ticks of the performance counter: 0.5 gives f / 2 and 1.25 gives f * 5 / 4.
    // The leading 0 is the player, and the eighth field of the tuple, 'x', does not appear in the
    // call.
    EXPECT_EQ(mServices.mCalls, (std::vector<std::string>{"tune 0 11 3 12 1 STEP " + std::to_string(f / 2) + " " +
                                                          std::to_string(f * 5 / 4)}))
        << "unknown ids and short tuples are skipped";

    mServices.mCalls.clear();
    ASSERT_EQ(scripttest::Exec("skills.SAPInitialization(guard, [(7, 4, 0, 2, None, 0.0, 2.0)])\n"
                               "skills.SAPInitialization(other, [(7, 4, 0, 2, None, 0.0, 2.0)])"),
              "");
    // The same layout for player 1, whose tuples have seven fields. The second call raises
    // nothing, so an unbound object is not an error.
    EXPECT_EQ(mServices.mCalls, (std::vector<std::string>{"tune 1 7 4 0 2 None 0 " + std::to_string(f * 2)}))
        << "an object bound to no actor is skipped";

    // Position 0 makes rfind a test of how the text begins. The names in these messages differ
    // from the names the module exports.
    EXPECT_EQ(Eval("skills.MAPInitialization(guard)").rfind("!TypeError: HMAPInitialization", 0), 0u);
    EXPECT_EQ(Eval("skills.SAPInitialization(1)").rfind("!TypeError: HeroSAPInitialization", 0), 0u);

    // Times the players' clock ticks cannot hold, or beyond an hour, refuse the whole sequence.
    for (const char* seconds : {"float('nan')", "float('inf')", "1e30", "-1e30", "-0.5", "3600.5"})
        for (const auto& [function, tail] :
             {std::pair{"MAPInitialization", ", 0)"}, std::pair{"SAPInitialization", ")"}})
        {
            mServices.mCalls.clear();
            // A good tuple stands before the bad one, so the empty call list proves that all times
            // are checked before any state is tuned. The tail adds the eighth field for
            // MAPInitialization and just closes the tuple for SAPInitialization.
            const std::string call = std::string("skills.") + function + "(guard, [(7, 1, 2, 3, None, 0.5, 1.0" + tail +
                                     ", (7, 1, 2, 3, None, 0.5, " + seconds + tail + "])";
            EXPECT_EQ(scripttest::Exec(call),
                      std::string("ValueError: ") + function + " : the times must be from 0 to 3600 seconds")
                << call;
            EXPECT_TRUE(mServices.mCalls.empty()) << call;
        }
    mServices.mCalls.clear();
    ASSERT_EQ(scripttest::Exec("skills.SAPInitialization(guard, [(7, 4, 0, 2, None, 3600.0, 0.0)])"), "");
    // Both ends of the range are allowed: 3600 s gives f * 3600 ticks and 0 s gives 0.
    EXPECT_EQ(mServices.mCalls, (std::vector<std::string>{"tune 1 7 4 0 2 None " + std::to_string(f * 3600) + " 0"}))
        << "an hour is the longest";
    mWorld->RemoveActor(actor);
    actor->Release();
}

TEST_F(SkillsModule, MapAndSapInitializationReadEachTupleOnceFromTheirOwnCopy)
{
    auto* actor = new TsAnimActor();
    actor->AddRef();
    ASSERT_EQ(scripttest::Exec("import skills\nclass Guard: pass\nguard = Guard()"), "");
    actor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "guard"));
    mWorld->AddActor(actor);
    mServices.mKnownStates = {11, 7};
    const int64_t f = HbPerformanceFrequency();
    // Numbers whose conversions run script code: one empties the list being read (the tuple
    // under parse was the list's alone), one answers a good time first and a bad one after.
    ASSERT_EQ(scripttest::Exec("class Clearing:\n"
                               "    def __init__(self, owner): self.owner = owner\n"
                               "    def __index__(self):\n"
                               "        self.owner.clear()\n"
                               "        return 11\n"
                               "class Flipping:\n"
                               "    def __init__(self, late): self.calls, self.late = 0, late\n"
                               "    def __float__(self):\n"
                               "        self.calls += 1\n"
                               "        return 0.5 if self.calls == 1 else self.late\n"),
              "");
    for (const auto& [function, tail, player] :
         {std::tuple{"MAPInitialization", ", 0)", "0"}, std::tuple{"SAPInitialization", ")", "1"}})
    {
        mServices.mCalls.clear();
        // The list must exist before the Clearing object that holds it, and += then extends that
        // same list in place. Reading the first tuple's id therefore empties the very list that
        // was passed in.
        const std::string clearing =
            std::string("states = []\nstates += [(Clearing(states), 1, 2, 3, 'S' + 'TEP', 0.5, 1.0") +
            tail + ", (7, 4, 5, 6, None, 0.25, 0.5" + tail + "]\nskills." + function + "(guard, states)";
        ASSERT_EQ(scripttest::Exec(clearing), "") << function;
        EXPECT_EQ(mServices.mCalls, (std::vector<std::string>{std::string("tune ") + player + " 11 1 2 3 STEP " +
                                                                  std::to_string(f / 2) + " " + std::to_string(f),
                                                              std::string("tune ") + player + " 7 4 5 6 None " +
                                                                  std::to_string(f / 4) + " " + std::to_string(f / 2)}))
            << function << ": both tuples, as they were when the call came";
        // Both values are beyond the hour. With a second read, the check would see 0.5 and the
        // tuning would get the late value, so one read has to serve for both.
        for (const char* late : {"1e6", "1e30"})
        {
            mServices.mCalls.clear();
            const std::string flipping = std::string("late = Flipping(") + late + ")\nskills." + function +
                                         "(guard, [(7, 4, 5, 6, None, late, 1.0" + tail + "])";
            ASSERT_EQ(scripttest::Exec(flipping), "") << function << " " << late;
            EXPECT_EQ(Eval("late.calls"), "1") << function << ": each time is read once";
            EXPECT_EQ(mServices.mCalls, (std::vector<std::string>{std::string("tune ") + player + " 7 4 5 6 None " +
                                                                  std::to_string(f / 2) + " " + std::to_string(f)}))
                << function << " " << late;
        }
    }
    mWorld->RemoveActor(actor);
    actor->Release();
}

} // namespace

} // namespace
} // namespace move_test
} // namespace gameplaytest
