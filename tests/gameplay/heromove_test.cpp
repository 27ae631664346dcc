// The hero move skill on a hero with the walker's model: every state its Setup makes against
// the hero's state tables, the pair and blend tables, Enter and Loop, the callbacks that refuse
// a reload or a shot, the shot's rumble, the neutralisation's target rule, and the script
// functions' errors.
#include "animmovectrl.h"
#include "dinput8testhooks.h"
#include "frame.h"
#include "gameplay_fixture.h"
#include "hbclock.h"
#include "hbinputmanager.h"
#include "hbresource.h"
#include "hero.h"
#include "heroactorhooks.h"
#include "heroinput.h"
#include "heromove.h"
#include "herostates.h"
#include "moveanimplayerstate.h"
#include "moveblendtables.h"
#include "rdnameidtable.h"
#include "script_fixture.h"
#include "staticanimplayerstate.h"
#include "tsfmod_fixture.h"
#include "tsfmodsound.h"
#include "tsmotorskills.h"
#include "w3danimobject.h"
#include "walker_fixture.h"
#include "weaponcontact.h"
#include "weaponshoot.h"
#include "win32.h"

#include <Python.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace soundtest
{
namespace
{
using AP = AnimPlayerState;

constexpr const char* kRoll = "SD_H_ROLL_S3DSB";
constexpr const char* kDeath = "SD_H_DEATH_S3DSB";
constexpr const char* kKnife = "SD_H_KNIFE_ATTACK_S3DSB";
constexpr const char* kTake = "SD_H_WEAPON_TAKE_S3DSB";
// As a step limit this is so large that it never cuts a step short; rows with 0 have a real limit
// of nothing.
constexpr float kMax = FLT_MAX;

/// A state as the hero's tables give it.
struct Expected
{
    // The slot in the player's state array, which is also the number that next and the blend
    // tables use. The move and static players number their states separately, so 22 is a different
    // state in each.
    int32_t id;
    int32_t anim;
    int32_t mode;
    int32_t flags;
    // Compared with mMaxStep, for move states only, as are mode and flags.
    float limit;
    int32_t channel;
    int32_t play;
    // Compared with mLockOnEnter.
    int32_t entry;
    const char* sound;
    // The state expected in mDefaultNext. The static reload 18, for example, names 30, and the
    // move states 36 to 39 name 35 instead of the usual 3.
    int32_t next;
    // Seconds, while the state keeps clock ticks: time1 is checked against mMinimumDuration and
    // time2 against mReentryDelay, both through Ticks.
    float time1;
    float time2;
    AP::Callback update;
    AP::EnterCallback enter;
    AP::Callback leave;
};

// The states of the move player, one row for each slot that must be filled. Row order does not
// matter, since each row is looked up by its id. The options that only a few states have are in
// the three lists below instead of in columns.
const Expected kMap[] = {
    {57, 45, 3, 0x1070, kMax, 1, 0, 1, nullptr, 3, 0, 0, HeroMoveQuickTurnUpdate, HeroMoveFaceMoveDirection, nullptr},
    {58, 6, 0, 0x870, 0, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {61, 51, 0, 0x870, 0, 1, 0, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {62, 52, 0, 0x870, 0, 1, 0, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {2, 44, 0, 0x870, 0, 1, 0, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {3, 0, 3, 0x0, 0, 1, 3, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {7, 1, 3, 0x879, 0, 3, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {11, 6, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {22, 7, 3, 0x879, kMax, 3, 1, 0, nullptr, 3, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {23, 8, 3, 0x879, kMax, 3, 1, 0, nullptr, 3, 0.5f, 0.25f, nullptr, HeroMoveAimWalkEnter, nullptr},
    {24, 9, 3, 0x879, kMax, 3, 1, 0, nullptr, 3, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {25, 10, 3, 0x879, kMax, 3, 1, 0, nullptr, 3, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {26, 13, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {59, 46, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {60, 47, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {28, 14, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 1, 0, nullptr, nullptr, nullptr},
    {31, 15, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {35, 16, 3, 0x879, 0, 3, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {36, 17, 3, 0x879, kMax, 3, 1, 0, nullptr, 35, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {37, 18, 3, 0x879, kMax, 3, 1, 0, nullptr, 35, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {38, 19, 3, 0x879, kMax, 3, 1, 0, nullptr, 35, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {39, 20, 3, 0x879, kMax, 3, 1, 0, nullptr, 35, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {10, 26, 3, 0x870, kMax, 1, 0, 1, kRoll, 3, 0, 0, nullptr, nullptr, nullptr},
    {41, 36, 0, 0x870, kMax, 1, 0, 0, kDeath, 0, 0, 0, nullptr, nullptr, HeroMoveResetController},
    {42, 37, 0, 0x870, kMax, 1, 0, 0, kDeath, 0, 0, 0, nullptr, nullptr, HeroMoveResetController},
    {49, 30, 0, 0x1070, kMax, 1, 0, 0, nullptr, 3, 0, 0, HeroMoveNeutralizeUpdate, HeroMoveNeutralizeEnter,
     HeroMoveNeutralizeLeave},
    {51, 8, 3, 0x871, 0, 3, 1, 0, nullptr, 7, 0, 0, nullptr, nullptr, nullptr},
    {52, 9, 3, 0x871, 0, 3, 1, 0, nullptr, 7, 0, 0, nullptr, nullptr, nullptr},
    {53, 18, 3, 0x871, 0, 3, 1, 0, nullptr, 7, 0, 0, nullptr, nullptr, nullptr},
    {54, 19, 3, 0x871, 0, 3, 1, 0, nullptr, 7, 0, 0, nullptr, nullptr, nullptr},
    {55, 23, 3, 0x70, kMax, 1, 0, 1, kKnife, 3, 0, 0, nullptr, nullptr, nullptr},
    {56, 25, 3, 0x70, kMax, 1, 0, 1, kKnife, 28, 0, 0, nullptr, nullptr, nullptr},
    {76, 3, 0, 0x870, kMax, 1, 0, 1, nullptr, 28, 0, 0, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {78, 62, 0, 0x1204, kMax, 1, 0, 1, nullptr, 85, 0, 0, nullptr, nullptr, nullptr},
    {79, 63, 0, 0x1200, kMax, 1, 0, 1, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {80, 64, 0, 0x1200, kMax, 1, 0, 1, nullptr, 84, 0, 0, nullptr, nullptr, nullptr},
    {81, 65, 0, 0x1200, kMax, 1, 0, 1, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {82, 66, 0, 0x200, kMax, 1, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    {83, 67, 0, 0x200, kMax, 1, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    {84, 68, 0, 0x200, kMax, 1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    {85, 69, 0, 0x200, kMax, 1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    {77, 33, 3, 0x70, kMax, 1, 0, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
};

// The states of the static player. Mode, flags and limit are 0 in each row and are not compared,
// because those fields belong to move states. The four shooting states 7 to 10 share their
// callbacks and differ in the state that follows: 31, 32, 29 and 30.
const Expected kSap[] = {
    {16, 3, 0, 0, 0, 2, 0, 1, nullptr, 0, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {17, 22, 0, 0, 0, 2, 0, 1, nullptr, 0, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {20, 3, 0, 0, 0, 2, 0, 1, nullptr, 31, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {21, 22, 0, 0, 0, 2, 0, 1, nullptr, 32, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {18, 3, 0, 0, 0, 2, 0, 1, nullptr, 30, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {19, 3, 0, 0, 0, 2, 0, 1, nullptr, 29, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {22, 27, 0, 0, 0, 2, 0, 1, kTake, 0, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {23, 28, 0, 0, 0, 2, 0, 1, kTake, 0, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {24, 27, 0, 0, 0, 2, 0, 1, kTake, 31, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {25, 28, 0, 0, 0, 2, 0, 1, kTake, 32, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {26, 27, 0, 0, 0, 2, 0, 1, kTake, 30, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {27, 28, 0, 0, 0, 2, 0, 1, kTake, 29, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {7, 2, 0, 0, 0, 2, 4, 1, nullptr, 31, 0.05f, 0, nullptr, HeroMoveShootEnter, HeroMoveShootLeave},
    {8, 2, 0, 0, 0, 2, 4, 1, nullptr, 32, 0.05f, 0, nullptr, HeroMoveShootEnter, HeroMoveShootLeave},
    {9, 2, 0, 0, 0, 2, 4, 1, nullptr, 29, 0.05f, 0, nullptr, HeroMoveShootEnter, HeroMoveShootLeave},
    {10, 2, 0, 0, 0, 2, 4, 1, nullptr, 30, 0.05f, 0, nullptr, HeroMoveShootEnter, HeroMoveShootLeave},
    {5, 25, 0, 0, 0, 2, 0, 1, kKnife, 0, 0, 0, nullptr, nullptr, nullptr},
    {2, 23, 0, 0, 0, 2, 0, 1, kKnife, 0, 0, 0, nullptr, nullptr, nullptr},
    {29, 48, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {30, 49, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {31, 1, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {32, 16, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {35, 14, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {28, 50, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.2f, 0, nullptr, HeroMoveWallEnter, HeroMoveWallLeave},
};

/// The options set after the states: speed-synchronised, not interruptible, priority 1.
const std::vector<int32_t> kSynced = {11, 26, 59, 60, 31, 22, 23, 24, 25, 36, 37, 38, 39};
// These ids are of move states alone. On the static player the only exclusive state is 22, which
// ExpectState tests by itself.
const std::vector<int32_t> kMapExclusive = {41, 42, 49, 77};
const std::vector<int32_t> kMapPriority = {55, 41, 42};

bool In(const std::vector<int32_t>& ids, int32_t id)
{
    for (int32_t i : ids)
        if (i == id)
            return true;
    return false;
}

// It stands outside the fixture because the rumble sink is a lambda without captures and can reach
// only globals. SetUp empties it, since it outlives each test.
std::vector<float> gRumbles;

// A hero in the world with a model and the move skill added, but not yet run. Tests that need the
// skill's Enter call LoopSkill themselves, and those that need a weapon or a pad call Give or
// AttachPad.
class HeroMove : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // The four sounds are declared before the skill is made, so that they exist when its
        // states look for them. They share one wave file, as only the identity of the resource is
        // compared.
        for (const char* id : {kRoll, kDeath, kKnife, kTake})
            Declare(id, "hum.wav");
        // The table ends at an entry with a null name. Each function goes into the main
        // dictionary, so that Exec can call it by its bare name as a level script does.
        for (PyMethodDef* def = HeroMoveScriptFunctions(); def->ml_name; ++def)
        {
            PyObject* function = PyCFunction_New(def, nullptr);
            // The dictionary takes its own reference, so the one from PyCFunction_New is dropped
            // right after. Py_XDECREF also accepts the null of a failed creation.
            PyDict_SetItemString(scripttest::MainDict(), def->ml_name, function);
            Py_XDECREF(function);
        }
        // The hooks go in before the hero is made and come out after TearDown has released him, so
        // they are there for his whole life.
        HeroActorHooksInstall();
        HeroInputReset();
        gRumbles.clear();
        // Only the first of the two strengths is kept, and that is the one the shot test compares.
        HeroSetRumbleSink([](int32_t, float a, float) { gRumbles.push_back(a); });
        mHero = new Hero();
        mHero->AddRef();
        walkertest::Walker* walker = walkertest::MakeWalker();
        ASSERT_NE(walker, nullptr);
        W3dAnimObject* model = walker->GetModel();
        // The walker is needed only for its model. This reference keeps the model alive between
        // the walker's release and the moment the hero has taken it.
        model->AddRef();
        walker->Release();
        mHero->SetModel(model);
        model->Release();
        mWorld->SetHero(mHero);
        mWorld->AddActor(mHero);
        mSkill = HeroMoveMSState::Create(mHero, Py_None);
        ASSERT_NE(mSkill, nullptr);
        // By the time this returns the states exist on both players: the table test reads them
        // without ever running the skill.
        mHero->GetMotorSkills()->AddSkill(mSkill);
    }
    void TearDown() override
    {
        // The order matters: the hero is restarted, puts down his weapon and leaves his skill
        // while he is still in the world with the hooks installed. Only then is he taken out and
        // released, and the weapons after him.
        mHero->Restart();
        mHero->SetWeapon(nullptr);
        mHero->GetMotorSkills()->ExitCurrent();
        mWorld->RemoveActor(mHero);
        mWorld->SetHero(nullptr);
        mHero->Release();
        for (TsActor* weapon : mWeapons)
            weapon->Release();
        HeroSetRumbleSink(nullptr);
        HeroActorHooksRemove();
        HeroInputReset();
        // The input manager is shared by the whole program, so the controller that AttachPad
        // creates would otherwise still be there in the next test.
        HbInputManager::Instance()->Reset();
        SoundTest::TearDown();
    }
    // Makes a weapon, lists it in the hero's inventory under the name and puts it in his hand. It
    // must be listed first, because SelectWeapon finds it by name. The fixture keeps a reference
    // in mWeapons until TearDown, so callers must not release it. A failed choice is only an
    // EXPECT, as a function that returns a value cannot use ASSERT.
    template <typename Class> Class* Give(const char* name)
    {
        auto* weapon = new Class();
        weapon->AddRef();
        mWeapons.push_back(weapon);
        auto* item = new TsInventoryItem();
        item->mName = name;
        item->SetActor(weapon);
        mHero->GetWeaponList()->Add(item);
        EXPECT_EQ(mHero->SelectWeapon(name), 1);
        return weapon;
    }
    // The product is made in double, because a float has too few digits for large tick counts, and
    // is then cut to a whole number. With a clock of 10,000,000 ticks a second, 0.05 s would give
    // 500,000.
    static int64_t Ticks(float seconds) { return int64_t(double(seconds) * double(HbPerformanceFrequency())); }
    // Compares one state with its row. The first part depends on the player: move states have
    // their mode, flags, step limit and options checked, static states their shooting callbacks.
    // The rest is common to both. An ASSERT in here ends this call only, so the caller goes on to
    // the next row.
    void ExpectState(AnimPlayerState* state, const Expected& e, bool move)
    {
        SCOPED_TRACE((move ? "MAP " : "SAP ") + std::to_string(e.id));
        ASSERT_NE(state, nullptr);
        if (move)
        {
            auto* m = HbCastTo<MoveAnimPlayerState>(state);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->mMoveMode, e.mode);
            EXPECT_EQ(m->mMoveFlags, e.flags);
            EXPECT_EQ(m->mMaxStep, e.limit);
            // The options come from the id lists: state 11 is in kSynced and must give 1, while
            // state 28 is not and must give 0.
            EXPECT_EQ(state->mSpeedRate, In(kSynced, e.id) ? 1 : 0);
            EXPECT_EQ(state->mExclusive, In(kMapExclusive, e.id) ? 1 : 0);
            EXPECT_EQ(state->mPriority, In(kMapPriority, e.id) ? 1 : 0);
        }
        else
        {
            EXPECT_NE(HbCastTo<StaticAnimPlayerState>(state), nullptr);
            EXPECT_EQ(state->mSpeedRate, 0);
            EXPECT_EQ(state->mExclusive, e.id == 22 ? 1 : 0);
            EXPECT_EQ(state->mPriority, 0);
            // Only the shooting states 7 to 10 carry the callbacks for repeating and holding a
            // shot. In the other static states both must be null, or the state could go on like a
            // shot.
            const bool shooting = e.id >= 7 && e.id <= 10;
            EXPECT_EQ(state->mCanContinue, shooting ? HeroMoveShootRepeat : nullptr);
            EXPECT_EQ(state->mRearm, shooting ? HeroMoveShootHold : nullptr);
        }
        EXPECT_EQ(state->mAnimState, e.anim);
        EXPECT_EQ(state->mBoneProfile, e.channel);
        EXPECT_EQ(state->mPlayKind, e.play);
        EXPECT_EQ(state->mLockOnEnter, e.entry);
        // The row's id is resolved through the resource manager and the pointers are compared, so
        // a state that plays another sound fails even though all four share a wave file.
        HbRoot* sound = e.sound ? HbResourceManager::Instance()->GetResource(e.sound) : nullptr;
        EXPECT_EQ(static_cast<HbRoot*>(state->mSound), sound);
        // Without this check a sound that was never found would pass, since the comparison above
        // would then be null against null.
        if (e.sound)
        {
            EXPECT_NE(sound, nullptr);
        }
        EXPECT_EQ(state->mDefaultNext, e.next);
        // One tick of difference is allowed, because the state may have rounded the same seconds
        // another way.
        EXPECT_NEAR(double(state->mMinimumDuration), double(Ticks(e.time1)), 1.0);
        EXPECT_NEAR(double(state->mReentryDelay), double(Ticks(e.time2)), 1.0);
        EXPECT_EQ(state->mUpdate, e.update);
        EXPECT_EQ(state->mEnter, e.enter);
        EXPECT_EQ(state->mLeave, e.leave);
        // HeroMoveWeaponTaken is the one leave callback here that is given data, and the data is
        // the skill itself. Any other state must have null.
        EXPECT_EQ(state->mLeaveData, e.leave == HeroMoveWeaponTaken ? static_cast<void*>(mSkill) : nullptr);
        // Move state 55 alone has an end animation: 24, tied to the SHOOT_CLICK action with a
        // delay of 0.2 s. The number 55 is tested together with the player, since static states
        // are numbered separately.
        const bool combo = move && e.id == 55;
        EXPECT_EQ(state->mEndAnimation, combo ? 24 : kNoAnimState);
        // A state without an end name holds null, which EXPECT_STREQ would not take as equal to
        // "", so null is turned into an empty string first.
        EXPECT_STREQ(state->mEndName ? state->mEndName : "", combo ? "SHOOT_CLICK" : "");
        if (combo)
        {
            EXPECT_NEAR(double(state->mEndDelay), double(Ticks(0.2f)), 1.0);
        }
    }
    // Gives the input manager an injected pad, which the shot test attaches before it counts
    // rumbles. The source and the pad must be chosen before DirectInput is initialised, and the
    // controller is created last. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    void AttachPad()
    {
        HbInputManager* input = HbInputManager::Instance();
        dinput8test::UseSource(dinput8test::Source::Injected);
        dinput8test::AttachPad();
        // DirectInput is opened with a module handle, and no real window has set one in a test
        // run.
        Window().instance = GetModuleHandleA(nullptr);
        ASSERT_EQ(input->InitDirectInput(), 0);
        ASSERT_EQ(input->CreateController(2, "Paddle1"), 1);
    }

    gameplaytest::GameClock mClock;
    Hero* mHero = nullptr;
    TsMotorSkill* mSkill = nullptr;
    std::vector<TsActor*> mWeapons;
};

TEST_F(HeroMove, EveryStateTheSetupMakesMatchesTheHerosTables)
{
    MoveAnimPlayerStateMachine* map = mHero->GetMovePlayer();
    StaticAnimPlayerStateMachine* sap = mHero->GetStaticPlayer();
    // These are slots, not states: only 42 of the 92 and 24 of the 36 are filled, and the loops at
    // the end check that the remaining 50 and 12 are null.
    ASSERT_EQ(map->GetStateCount(), 92);
    ASSERT_EQ(sap->GetStateCount(), 36);
    EXPECT_EQ(map->GetCurrentStateIndex(), 3) << "prepared at Stand";
    // Stops the build when a row is added to or lost from either table, so a change in the number
    // of states has to be made here on purpose.
    static_assert(std::size(kMap) == 42 && std::size(kSap) == 24);
    std::vector<bool> mapUsed(92), sapUsed(36);
    for (const Expected& e : kMap)
    {
        ExpectState(map->GetState(e.id), e, true);
        mapUsed[size_t(e.id)] = true;
    }
    for (const Expected& e : kSap)
    {
        ExpectState(sap->GetState(e.id), e, false);
        sapUsed[size_t(e.id)] = true;
    }
    // No state beyond the tables.
    for (int32_t id = 0; id < 92; ++id)
        EXPECT_EQ(map->GetState(id) != nullptr, mapUsed[size_t(id)]) << "MAP " << id;
    for (int32_t id = 0; id < 36; ++id)
        EXPECT_EQ(sap->GetState(id) != nullptr, sapUsed[size_t(id)]) << "SAP " << id;
    // The aim bone target is the controller's probe on the root bone.
    EXPECT_EQ(HeroAimProbeIndex(mHero), 0);
}

TEST_F(HeroMove, PairTablesHoldBothOrdersAndTheScriptsFillTheBlendTimes)
{
    // Fills the pair tables that the loop below reads. They belong to no hero, so the test frees
    // them at its end.
    HeroMoveBlendTablesInit();
    const struct
    {
        HbIntHashMap* table;
        int32_t a;
        int32_t b;
        float seconds;
    } pairs[] = {{HeroMapPairs(), 59, 26, 0.2f}, {HeroMapPairs(), 60, 26, 0.2f}, {HeroMapPairs(), 59, 60, 0.3f},
                 {HeroMapPairs(), 83, 82, 0.2f}, {HeroMapPairs(), 11, 26, 0.2f}, {HeroSapPairs(), 7, 8, 0.1f},
                 {HeroSapPairs(), 7, 9, 0.1f},   {HeroSapPairs(), 7, 10, 0.1f},  {HeroSapPairs(), 8, 9, 0.1f},
                 {HeroSapPairs(), 8, 10, 0.1f},  {HeroSapPairs(), 9, 10, 0.1f}};
    for (const auto& p : pairs)
    {
        SCOPED_TRACE(std::to_string(p.a) + "-" + std::to_string(p.b));
        float one = 0.0f, other = 0.0f;
        // Each pair is asked for in both orders, into two variables, so that an order with no
        // entry of its own cannot borrow the other's value.
        ASSERT_EQ(HeroMoveTableFind(p.table, p.a, p.b, &one), 1);
        ASSERT_EQ(HeroMoveTableFind(p.table, p.b, p.a, &other), 1);
        EXPECT_EQ(one, p.seconds);
        EXPECT_EQ(other, p.seconds);
    }
    // States 11 and 59 are each paired with 26, but that does not pair them with each other. The
    // null says that the caller does not want the time.
    EXPECT_EQ(HeroMoveTableFind(HeroMapPairs(), 11, 59, nullptr), 0);

    // Without an entry 0.1 s; (All, to) applies from every state; one way unless both.
    MoveAnimPlayerStateMachine* map = mHero->GetMovePlayer();
    // The pair table gives 0.2 s for 11 and 26, yet the player answers 0.1: the pair tables and
    // the players' blend times are separate, and only the script calls below fill the latter.
    EXPECT_FLOAT_EQ(map->BlendTime(11, 26), 0.1f);
    // Exec returns the text of the error, or an empty string when the script ran through. In the
    // first call 65535 stands for every state to blend from, and the last argument says whether
    // the entry also holds the other way round.
    EXPECT_EQ(Exec("HeroMAPTransition(65535, 26, 0.3, 0)\nHeroMAPTransition(11, 31, 0.7, 0)\n"
                   "HeroSAPTransition(29, 30, 0.25, 1)"),
              "");
    EXPECT_FLOAT_EQ(map->BlendTime(11, 26), 0.3f);
    EXPECT_FLOAT_EQ(map->BlendTime(3, 26), 0.3f);
    EXPECT_FLOAT_EQ(map->BlendTime(11, 31), 0.7f);
    // The entry from 11 to 31 was made with a last argument of 0, so the way back still has the
    // default of 0.1.
    EXPECT_FLOAT_EQ(map->BlendTime(31, 11), 0.1f);
    // Only 29 to 30 was given, but with a last argument of 1, so the reverse order finds the same
    // 0.25.
    EXPECT_FLOAT_EQ(mHero->GetStaticPlayer()->BlendTime(30, 29), 0.25f);

    const struct
    {
        const char* call;
        const char* error;
    } failures[] = {
        {"HeroMAPTransition(1, 2, 'a', 0)", "TypeError: must be real number, not str"},
        {"HeroSAPTransition(1, 2)", "TypeError: HeroSAPTransition() takes exactly 4 arguments (2 given)"},
        {"HeroControleur(('Head', 'x', 1.0), None)", "TypeError: must be real number, not str"},
        {"HeroControleur(('Head', 1.0), None)",
         "TypeError: ParseHeroControleurFallRC() takes exactly 3 arguments (2 given)"},
    };
    for (const auto& f : failures)
        EXPECT_EQ(Exec(f.call), f.error) << f.call;
    EXPECT_EQ(FallBoneTargetIndex(), -1) << "a bad tuple adds nothing";
    EXPECT_EQ(Exec("HeroControleur(('Head', 20.0, 0.5), None)"), "");
    // Index 0 is the aim target's probe on this controller, so a fall target has to come after it.
    EXPECT_GE(FallBoneTargetIndex(), 1);
    HeroMoveTablesFree();
}

TEST_F(HeroMove, BlendTimesTheScriptsGiveAreBoundedAndHeroControleurKeepsOneFallTarget)
{
    MoveAnimPlayerStateMachine* map = mHero->GetMovePlayer();
    StaticAnimPlayerStateMachine* sap = mHero->GetStaticPlayer();
    ASSERT_EQ(Exec("HeroMAPTransition(11, 26, 0.4, 1)\nHeroSAPTransition(29, 30, 0.25, 1)"), "");
    // Seconds the players could not turn into clock ticks are refused; the table keeps its time.
    for (const char* seconds : {"float('nan')", "float('inf')", "1e30", "-1.0", "60.5"})
        for (const char* function : {"HeroMAPTransition", "HeroSAPTransition"})
        {
            // Five bad values for two functions make ten calls. Each aims at the pair 11 and 26,
            // which the move player already has at 0.4 and the static player does not have at all.
            const std::string call = std::string(function) + "(11, 26, " + seconds + ", 1)";
            EXPECT_EQ(Exec(call.c_str()),
                      std::string("ValueError: ") + function + " : the seconds must be from 0 to 60")
                << call;
        }
    EXPECT_FLOAT_EQ(map->BlendTime(11, 26), 0.4f);
    EXPECT_FLOAT_EQ(map->BlendTime(26, 11), 0.4f);
    // The static player had no entry for this pair, and the refused calls have not left one: it
    // still answers with the default.
    EXPECT_FLOAT_EQ(sap->BlendTime(11, 26), 0.1f);
    // The upper bound is part of the range: 60.0 passes here, while 60.5 was refused above.
    EXPECT_EQ(Exec("HeroMAPTransition(11, 31, 60.0, 0)"), "") << "a minute is allowed";

    // A level script that calls HeroControleur again moves the one fall target.
    ASSERT_EQ(Exec("HeroControleur(('Head', 20.0, 0.5), None)"), "");
    const int32_t fall = FallBoneTargetIndex();
    ASSERT_GE(fall, 1);
    for (int32_t call = 0; call < 3; ++call)
    {
        // Another bone and another first number on purpose: the index must stay the same even when
        // the target itself changes. If each call added a probe, the index would grow with every
        // level.
        ASSERT_EQ(Exec("HeroControleur(('Pelvis', 30.0, 0.5), None)"), "");
        EXPECT_EQ(FallBoneTargetIndex(), fall) << call;
    }
    FallBoneTargetSet(mHero);
    EXPECT_EQ(mHero->GetMoveController()->IsBoneTargetSet(fall), 1);
    HeroMoveTablesFree();
}

// The fall target belongs to the level whose script made it and to that hero: the sector's leave
// ends it, the next level's call moves the same probe, and the tables' free forgets it.
TEST_F(HeroMove, TheFallTargetEndsWithItsLevelAndWithTheMoveTables)
{
    AnimMoveCtrl* controller = mHero->GetMoveController();
    ASSERT_EQ(Exec("HeroControleur(('Head', 20.0, 0.5), None)"), "");
    const int32_t fall = FallBoneTargetIndex();
    ASSERT_GE(fall, 1);
    FallBoneTargetSet(mHero);
    ASSERT_EQ(controller->IsBoneTargetSet(fall), 1);

    mHero->OnSectorLeave();
    EXPECT_EQ(FallBoneTargetIndex(), -1);
    EXPECT_EQ(controller->IsBoneTargetSet(fall), 0);
    // Setting the target again shows that the leave has ended it, and not merely unbent the bone:
    // with no index left the call does nothing.
    FallBoneTargetSet(mHero);
    EXPECT_EQ(controller->IsBoneTargetSet(fall), 0) << "a level without HeroControleur has no fall target";

    ASSERT_EQ(Exec("HeroControleur(('Pelvis', 30.0, 0.5), None)"), "");
    EXPECT_EQ(FallBoneTargetIndex(), fall) << "the next level moves the same probe";

    // Another hero's controller is never bent by this one's fall target.
    walkertest::Walker* other = walkertest::MakeWalker();
    ASSERT_NE(other, nullptr);
    auto* second = new Hero();
    second->AddRef();
    second->SetModel(other->GetModel());
    other->Release();
    AnimMoveCtrl* secondController = second->GetMoveController();
    ASSERT_NE(secondController, nullptr);
    const int32_t head = NameIdTable::Bones()->FindIdByName("Head");
    // The second controller gets probes until it has one at the index of the first hero's fall
    // target. Without that probe the check below would pass simply because there is nothing to
    // set.
    int32_t probe = -1;
    while (probe < fall)
        ASSERT_GE(probe = secondController->AddBoneTarget(head, 1.0f, 1.0f, AnimMoveCtrl::kProbeSphere, nullptr), 0);
    FallBoneTargetSet(second);
    EXPECT_EQ(secondController->IsBoneTargetSet(fall), 0);
    second->Release();

    HeroMoveTablesFree();
    EXPECT_EQ(FallBoneTargetIndex(), -1);
}

/// Whether he has room to stand, as the test says.
class RoomOrNone : public HeroInputHost
{
public:
    int32_t HasHeadroom(TsActor*) override { return mRoom; }
    int32_t mRoom = 1;
};

// Taken up again (a script's own skill on the hero ended), the move skill stands him up where he has
// room to stand and gives him the crouched wait where he has none.
TEST_F(HeroMove, TakenUpAgainWhereHeHasNoRoomToStandHeWaitsCrouched)
{
    RoomOrNone host;
    HeroSetInputHost(&host);
    TsMotorSkills* skills = mHero->GetMotorSkills();
    for (const int32_t room : {1, 0})
    {
        // The room is decided before the skill is taken up, since Enter asks the host for it.
        host.mRoom = room;
        HeroSetCrouched(1);
        mHero->GetStateMachine()->SetState(kHeroSilentWait);
        // Leaving the skill and clearing its flags makes the next LoopSkill start it afresh, so
        // Enter runs again instead of the loop just going on.
        skills->ExitCurrent();
        skills->mFlags = 0;
        EXPECT_EQ(skills->LoopSkill(HeroMoveMSState::kName), 1);
        EXPECT_EQ(mHero->GetStateMachine()->GetCurrentCode(), room ? kHeroNormalWait : kHeroSilentWait) << room;
        EXPECT_EQ(HeroIsCrouched(), room ? 0 : 1) << room;
    }
    // The host is a local of this test, so it is taken out before it goes out of scope.
    HeroSetInputHost(nullptr);
}

TEST_F(HeroMove, EnterResetsAsksForStandAndNormalWaitAndLoopNeverEnds)
{
    TsMotorSkills* skills = mHero->GetMotorSkills();
    // The first pass is the skill's first start and the second takes it up after it has run, so a
    // reset that worked only once would fail.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        // Each part that Enter must put right is set wrong first: the hero's state, a request on
        // each player and the controller's mode. Otherwise the checks below could pass on values
        // that were there already.
        mHero->GetStateMachine()->SetState(kHeroRoll);
        mHero->GetStaticPlayer()->SetRequest(31, 0);
        mHero->GetMovePlayer()->SetRequest(26, 0);
        mHero->GetMoveController()->SetMode(0);
        skills->ExitCurrent();
        skills->mFlags = 0;
        EXPECT_EQ(skills->LoopSkill(HeroMoveMSState::kName), 1);
        EXPECT_EQ(mHero->GetStateMachine()->GetCurrentCode(), kHeroNormalWait);
        EXPECT_EQ(mHero->GetMoveController()->GetMode(), 3u);
        EXPECT_EQ(mHero->GetStaticPlayer()->GetRequestedStateIndex(), 0) << "reset";
        for (int32_t frame = 0; frame < 3; ++frame)
        {
            mClock.Step(1.0f / 60.0f);
            EXPECT_EQ(skills->LoopSkill(HeroMoveMSState::kName), 1);
            // The running flag stays and neither end flag appears, frame after frame: this skill
            // does not finish by itself.
            EXPECT_TRUE(skills->mFlags & TsMotorSkills::kRunning);
            EXPECT_FALSE(skills->mFlags & (TsMotorSkills::kSucceeded | TsMotorSkills::kFailed));
        }
        // The 26 asked for before the skill started is gone, and Stand is requested in its place.
        EXPECT_EQ(mHero->GetMovePlayer()->GetRequestedStateIndex(), 3);
    }
}

TEST_F(HeroMove, ReloadAndShotAreRefusedWithoutTheirWeaponOrTargetAndTheShotRumbles)
{
    StaticAnimPlayerStateMachine* sap = mHero->GetStaticPlayer();
    Give<WeaponContact>("KNIFE");
    // The static player asked to reload with a knife stays where it was.
    sap->SetRequest(16, 0);
    // State 16 has HeroMoveReloadEnter as its enter callback. With a knife in hand it returns 0,
    // and the player then keeps its current state.
    sap->Update();
    EXPECT_EQ(sap->GetCurrentStateIndex(), 0);
    EXPECT_EQ(HeroMoveReloadEnter(nullptr, nullptr, mHero, nullptr), 0);
    EXPECT_EQ(HeroMoveShootLeave(nullptr, mHero, nullptr), 0);

    WeaponShoot* gun = Give<WeaponShoot>("GUN");
    gun->mMagazineSize = 10;
    gun->SetAmmo(25);
    // A shot makes room in the magazine of 10, so the check for 10 right after the callback shows
    // that HeroMoveReloadEnter has itself filled it.
    gun->Fire(1.0f, 0);
    EXPECT_EQ(HeroMoveReloadEnter(nullptr, nullptr, mHero, nullptr), 1);
    EXPECT_EQ(gun->mMagazine, 10) << "reloaded";

    // An actor with no aim marker has no target: no shot.
    walkertest::Walker* other = walkertest::MakeWalker();
    EXPECT_EQ(HeroMoveShootEnter(nullptr, nullptr, other, nullptr), 0);
    other->Release();

    AttachPad();
    // The rows fit a strength of damage divided by 65, held between 0.45 and 1. So 39 gives 0.6
    // and 65 gives 1, while 10 would give about 0.15 and is raised to 0.45, and 130 would give 2
    // and is cut to 1.
    const struct
    {
        int32_t force;
        float rumble;
    } shots[] = {{10, 0.45f}, {39, 0.6f}, {65, 1.0f}, {130, 1.0f}};
    for (const auto& s : shots)
    {
        SCOPED_TRACE(s.force);
        gRumbles.clear();
        gun->mHit.damage = s.force;
        // Ammunition is filled up and the clock moved on before each shot, so that neither an
        // empty gun nor the shot before it can decide the result.
        gun->SetAmmo(25);
        mClock.Step(1.0f / 60.0f);
        EXPECT_EQ(HeroMoveShootEnter(nullptr, nullptr, mHero, nullptr), 1);
        ASSERT_EQ(gRumbles.size(), 1u);
        EXPECT_FLOAT_EQ(gRumbles[0], s.rumble);
    }
}

TEST_F(HeroMove, TheNeutralisableTargetByTable)
{
    const Vector up = {0.0f, 1.0f, 0.0f};
    // The first row meets every condition, and the refused rows each break one of them. The two
    // rows at 150 and 151 units show that the distance limit itself still counts as within reach.
    const struct
    {
        const char* why;
        Vector at;
        bool turned;
        uint32_t family;
        bool subscribed;
        int32_t hitPoints;
        int32_t placement; ///< 0 in the scene, 1 no node, 2 not listed
        int32_t target;
    } cases[] = {
        {"behind an enemy facing away", {0, 0, 100}, false, HeroEnemyFamily, true, 10, 0, 1},
        {"at 150 units", {0, 0, 150}, false, HeroEnemyFamily, true, 10, 0, 1},
        {"beyond 150 units", {0, 0, 151}, false, HeroEnemyFamily, true, 10, 0, 0},
        {"in front of the enemy", {0, 0, -100}, false, HeroEnemyFamily, true, 10, 0, 0},
        {"the enemy faces the hero", {0, 0, 100}, true, HeroEnemyFamily, true, 10, 0, 0},
        {"no enemy", {0, 0, 100}, false, DofFamily, true, 10, 0, 0},
        {"not subscribed", {0, 0, 100}, false, HeroEnemyFamily, false, 10, 0, 0},
        {"dead", {0, 0, 100}, false, HeroEnemyFamily, true, 0, 0, 0},
        {"dead, his points below 0", {0, 0, 100}, false, HeroEnemyFamily, true, -25, 0, 0},
        {"no node", {0, 0, 100}, false, HeroEnemyFamily, true, 10, 1, 0},
        {"not listed", {0, 0, 100}, false, HeroEnemyFamily, true, 10, 2, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // An actor from Make exists but is not in the world's list, while Listed also enters it,
        // with or without a scene node.
        scriptworldtest::FakeActor* enemy =
            c.placement == 2 ? Make("enemy", c.at, c.family)
                             : Listed("enemy", c.at, c.family, c.placement == 1 ? kNoNode : kInScene);
        enemy->mHitPoints = c.hitPoints;
        // The handler does nothing; what counts is that the enemy has one for the neutralise
        // event. Without a subscriber he is no target.
        if (c.subscribed)
            Register(enemy, HeroMoveMSState::kNeutralizeEvent, "lambda *a: None", 0.0f);
        if (c.turned)
        {
            ::Frame::Rotate(enemy->mNode->GetEngineFrame(), &up, 180.0f, 1);
            ::Frame::SyncDirtyList();
        }
        // The rule for one actor, the hero's own question and the search must all agree. The
        // search also leaves its find in mHandle, which has to stay invalid when there is no
        // target.
        EXPECT_EQ(HeroIsNeutralizableTarget(mHero, enemy), c.target);
        EXPECT_EQ(HeroCanNeutralize(mHero), c.target);
        EXPECT_EQ(HeroPickNeutralizeTarget(mHero), c.target);
        EXPECT_EQ(mHero->mHandle.IsValid() ? mHero->mHandle.GetObject() : nullptr, c.target ? enemy : nullptr);
        // The handle and the enemy are both cleared away, or the next row could find the enemy of
        // this one and pass or fail for the wrong reason.
        mHero->mHandle.Reset();
        mWorld->RemoveActor(enemy);
    }
    EXPECT_EQ(HeroIsNeutralizableTarget(mHero, mHero), 0) << "not the hero himself";

    // A firearm never grabs; the grab itself is refused with the enemy on top of the hero.
    scriptworldtest::FakeActor* enemy = Listed("enemy", {0, 0, 100}, HeroEnemyFamily);
    enemy->mHitPoints = 10;
    Register(enemy, HeroMoveMSState::kNeutralizeEvent, "lambda *a: None", 0.0f);
    // The firearm makes HeroCanNeutralize refuse, but the search below still finds the enemy: the
    // weapon is weighed in the question, not in the search.
    Give<WeaponShoot>("GUN");
    EXPECT_EQ(HeroCanNeutralize(mHero), 0);
    ASSERT_EQ(HeroPickNeutralizeTarget(mHero), 1);
    const Vector onTop = {0.0f, 0.0f, 0.0f};
    enemy->SetPosition(&onTop);
    ::Frame::SyncDirtyList();
    // At distance 0 there is no direction from the hero to the enemy, and the callback returns 0.
    // The picked target survives the refusal, as the second call succeeds without a new search.
    EXPECT_EQ(HeroMoveNeutralizeEnter(nullptr, nullptr, mHero, nullptr), 0);
    const Vector ahead = {0.0f, 0.0f, 100.0f};
    enemy->SetPosition(&ahead);
    ::Frame::SyncDirtyList();
    EXPECT_EQ(HeroMoveNeutralizeEnter(nullptr, nullptr, mHero, nullptr), 1);
    // He stood at 100, so entering the state has moved him 10 units towards the hero.
    EXPECT_NEAR(enemy->GetNode()->GetWorldPosition()->z, 90.0f, 1e-3f) << "held 90 units ahead";
    // Leaving lets go of the target, so a later grab has to pick one again.
    EXPECT_EQ(HeroMoveNeutralizeLeave(nullptr, mHero, nullptr), 1);
    EXPECT_FALSE(mHero->mHandle.IsValid());
}

} // namespace
} // namespace soundtest
