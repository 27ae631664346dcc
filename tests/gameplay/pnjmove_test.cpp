// The soldier move skill on a walker-model soldier in a script world: its state tables and
// options, its blend tables, the turning helpers, a walk order along a navigation graph from
// the writers, the failure codes, the timer, the shots and the script functions.
#include "ammunition.h"
#include "animmovectrl.h"
#include "frame.h"
#include "hbchunkstream.h"
#include "hbclock.h"
#include "hbresource.h"
#include "hero.h"
#include "heroactorhooks.h"
#include "moveanimplayerstate.h"
#include "moveblendtables.h"
#include "moveskillhooks.h"
#include "navgraphwriter.h"
#include "pnjmove.h"
#include "rdanimmotor.h"
#include "rdanimset.h"
#include "rdnameidtable.h"
#include "script_fixture.h"
#include "scripteventid.h"
#include "scriptinterpreter.h"
#include "scriptworld_fixture.h"
#include "skeletonwriter.h"
#include "skillconstants.h"
#include "skillids.h"
#include "soldier_fixture.h"
#include "staticanimplayerstate.h"
#include "tsactorlayer.h"
#include "tsanimactorctrl.h"
#include "tsastarpathfinder.h"
#include "tsmotorskills.h"
#include "tssendevent.h"
#include "tssenses.h"
#include "tsskillregistry.h"
#include "virtualtargetactor.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dobject.h"
#include "walker_fixture.h"
#include "walkermodel.h"
#include "watomicowner.h"
#include "weaponshoot.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pnjmove_test
{
namespace
{

namespace
{
using scriptworldtest::FakeActor;

// The animation sets and the gun's animation entries are filed under this same kind in SetUp. If
// the two differed, the gun's indices would lead to cells that hold no animation.
constexpr int32_t kKind = 3;
// The step the tests use unless they pass their own. It sets their arithmetic: a turn of 400
// degrees per second is 20 degrees a frame, and a walk of 120 units per second is 6 units a frame.
constexpr float kDt = 0.05f;

// Builds one armed soldier at (500, 0, 0), facing +z, in a script world with a loaded navigation
// graph. The tests give him orders through the skill, the animation players or Python, advance
// time with Frame(), and read the outcome from the skill table's flags and error, the players'
// state indices and the soldier's node.
class Soldiers : public scriptworldtest::ScriptWorldTest
{
protected:
    // Goes from the world outward: actor wiring, graph, animation sets, then soldier, gun and
    // skill. The skill is created once the soldier has his model, family, place and weapon. Any
    // ASSERT that fails returns at once, so TearDown has to cope with members that are still null.
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        // A fatal failure in the base class's SetUp returns only from that function, so it is
        // looked for here before mWorld is used.
        if (HasFatalFailure())
            return;
        // The actor layer's wiring, as the game installs it; then a fresh interpreter with the
        // module "skills".
        TsActorsInstall(mWorld);
        mWorld->StopScripting();
        mWorld->StartScripting();
        ASSERT_EQ(mWorld->IsScriptingStarted(), 1);

        mServices.Begin();
        // Two rooms joined along x = 300: x 100..900, z -400..400, loaded as the level loads
        // its graph.
        LoadGraph("PNJ_NAV_AS", {{100, 400, 300, -400}, {300, 400, 900, -400}});
        mAStar = HbCastTo<TsAStarPathfinder>(mWorld->GetAStar());
        ASSERT_NE(mAStar, nullptr);
        // The fixture keeps its own reference because one test has the world load another graph
        // and then drop its scene. This first graph must stay usable until TearDown releases it.
        mAStar->AddRef();
        mServices.Use(mAStar, &mRing);

        // Sets are freed before filling and again in TearDown, so that variants added by one test
        // are not found by the next.
        AnimSetFreeAll();
        const struct
        {
            const char* id;
            Vector root;
            float seconds;
        } anims[] = {{"P_STILL_ANM", {0, 0, 0}, 1.0f},
                     {"P_WALK_ANM", {0, 0, 120}, 1.0f},
                     {"P_STRAFE_ANM", {120, 0, 0}, 1.0f},
                     {"P_SHOT_ANM", {0, 0, 0}, 0.25f}};
        // The position in the table above is the cell number, and the gun's mapping further down
        // uses the same numbers: 0 still, 1 walk, 2 strafe, 3 shot. Reordering the table would
        // silently give the soldier other animations.
        for (int32_t cell = 0; cell < 4; ++cell)
        {
            ASSERT_NE(mAnims.Add(anims[cell].id, anims[cell].root, anims[cell].seconds), nullptr);
            AnimSetAddVariant(kKind, cell, anims[cell].id, 1, 2, 1.0f, HeroEnemyFamily);
        }

        const std::vector<SkeletonProfileRow> profiles = {{"HIGH_PART", {"Upper_Torso", "Head"}}};
        W3dAnimObject* model = WalkerModel::Create(&profiles);
        ASSERT_NE(model, nullptr);
        // The fixture holds this reference until TearDown. The tests reach the soldier through
        // mSoldier even while he is not listed in the world; Script() lists him when a test needs
        // that.
        mSoldier = new soldiertest::FlatGroundActor();
        mSoldier->AddRef();
        mSoldier->SetModel(model);
        // The family joins the enemy family with a faction bit. The line of fire test relies on
        // both: an actor carrying the same two counts as a friend, one with 0x200 instead of the
        // faction bit as an obstacle.
        mSoldier->mFamily = HeroEnemyFamily | kFaction;
        Place(mSoldier, {500, 0, 0});

        // Six rounds with a magazine of three allow one full burst, after which the magazine is
        // empty and three rounds remain for a reload. The shot tests count on these numbers.
        mGun = new WeaponShoot();
        mGun->AddRef();
        mGun->mMagazineSize = 3;
        mGun->mMaxSpread = -1.0f;
        mGun->SetAmmo(6);
        // Every animation index leads to a cell: walking ones move, strafes slide, shots are short.
        for (int32_t anim = 0; anim < kAnimStateCount; ++anim)
        {
            // Indices 6, 11, 12 and 13 are those of the walk and run states in kMoveTable, 8 and 9
            // those of the strafes. Index 2 is the standing shot, and 72 to 83 are the
            // walk-and-aim animations with their shots and reloads. Index 73 therefore lasts 0.25
            // s, while index 3, the reload, falls through to the still cell and lasts 1 s.
            const int32_t cell = anim == 6 || anim == 11 || anim == 12 || anim == 13 ? 1
                                 : anim == 8 || anim == 9                            ? 2
                                 : anim == 2 || (anim >= 72 && anim <= 83)           ? 3
                                                                                     : 0;
            mGun->GetAnimation(anim)->SetAnimation(kKind, cell);
            mGun->GetAnimation(anim)->SetEventFraction(0.5f);
        }
        mSoldier->SetWeapon(mGun);

        // mSkill is a plain pointer: once AddSkill has taken the skill, the soldier's table keeps
        // it, and the fixture does not release it. A test that replaces the skill must set mSkill
        // to null.
        mSkill = static_cast<PnjMoveMSState*>(PnjMoveMSState::Create(mSoldier, Py_None));
        ASSERT_NE(mSkill, nullptr);
        ASSERT_EQ(mSoldier->GetMotorSkills()->AddSkill(mSkill), 1);
    }
    // Google Test runs this even after a fatal failure in SetUp, which is why each pointer is
    // tested. The soldier leaves the world and his skills before his reference goes, and the gun
    // he uses is released after him.
    void TearDown() override
    {
        if (mSoldier)
        {
            mWorld->RemoveActor(mSoldier);
            mSoldier->ExitMotorSkills();
            mSoldier->Release();
        }
        if (mGun)
            mGun->Release();
        AnimSetFreeAll();
        mServices.End();
        if (mAStar)
            mAStar->Release();
        mWorld->Hooks().fillActorToolsModule = nullptr;
        mWorld->Hooks().fillSoundModule = nullptr;
        ScriptWorldTest::TearDown();
        // Covers each graph the test loaded, not just the first. The file name is put together as
        // in LoadGraph, so the two must change together.
        for (const std::string& id : mGraphIds)
        {
            HbResourceManager::Instance()->RemovePath(id.c_str());
            std::remove((id + ".as").c_str());
        }
        ScriptInterpreter::Stop();
        // The registry is a singleton that outlives the fixture, so what this test registered is
        // dropped for the next one.
        TsSkillRegistry::Instance()->Clear();
    }

    /// The graph of the rectangles written to a file and loaded by the script world.
    void LoadGraph(const std::string& id, const std::vector<NavRect>& rooms)
    {
        // A rectangle is given as lowest x, highest z, highest x, lowest z: {100, 400, 300, -400}
        // covers x 100 to 300 and z -400 to 400. Two rectangles that share an edge, as those of
        // SetUp do at x = 300, are the rooms of one graph.
        const std::vector<uint8_t> bytes = NavGraphWriter::Bytes(NavGraphWriter::FromRectangles(rooms));
        const std::string path = id + ".as";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        HbResourceManager::Instance()->AddPath(id.c_str(), path.c_str());
        // Noted before the load is checked, so that the file and the resource path are removed
        // even when the load fails.
        mGraphIds.push_back(id);
        ASSERT_EQ(mWorld->LoadAStar(id.c_str()), 1);
    }

    // Resets the rotation as well as the position, so the actor faces +z afterwards. The frames
    // are synchronised at once because Position() and Forward() read world matrices. ::Frame is
    // spelt out because the fixture's own Frame() hides the engine type.
    static void Place(TsActor* actor, Vector at)
    {
        ::Frame* frame = actor->GetNode()->GetEngineFrame();
        ::Frame::SetIdentity(frame);
        ::Frame::Translate(frame, &at, kCombineReplace);
        ::Frame::SyncDirtyList();
    }

    /// One frame: the skill (both players), then the soldier's motor. The loop result.
    int32_t Frame(float seconds = kDt)
    {
        // Game time is advanced by hand and never by the wall clock, so runs are repeatable. The
        // clock's ticks and the step in seconds must describe the same span, since durations are
        // counted in ticks while turning works from the step.
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += int64_t(double(seconds) * double(HbPerformanceFrequency()));
        clock->mStepSeconds = seconds;
        // The result is 1 while the skill goes on and 0 when it fails or its timer runs out.
        // Arriving at the end of a path still gives 1, so tests of a walk look at the kSucceeded
        // flag instead.
        const int32_t result = Table()->LoopSkill(PnjMoveMSState::kName);
        // The motor runs after the skill, so a state chosen in this frame already plays in it. The
        // synchronisation that follows makes the new position readable to the test.
        static_cast<W3dAnimObject*>(mSoldier->GetNode())->GetMotor().Update();
        ::Frame::SyncDirtyList();
        return result;
    }

    TsMotorSkills* Table() { return mSoldier->GetMotorSkills(); }
    Vector Position() { return *mSoldier->GetNode()->GetWorldPosition(); }
    // The facing direction in world space. atan2(x, z) of it is a yaw that is 0 along +z and 90
    // degrees along +x.
    Vector Forward() { return ::Frame::GetWorldMatrix(mSoldier->GetNode()->GetEngineFrame())->at; }
    int32_t MoveState() { return mSoldier->GetMovePlayer()->GetCurrentStateIndex(); }
    int32_t StaticState() { return mSoldier->GetStaticPlayer()->GetCurrentStateIndex(); }

    /// Binds the actor to a fresh script object under the name and lists it.
    void Script(TsActor* actor, const char* name)
    {
        // Exec answers with an empty string when the Python code ran and with the error text
        // otherwise, so a failing script shows its message in the test's output.
        ASSERT_EQ(scripttest::Exec(std::string("class Actor: pass\n") + name + " = Actor()"), "");
        // PyDict_GetItemString returns a borrowed reference; the object stays alive because the
        // main module's dictionary holds it under this name.
        actor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), name));
        mWorld->AddActor(actor);
    }

    /// A hero-family target with a collision box around its node (so lines of fire stop on it).
    FakeActor* Box(const char* name, Vector at, uint32_t family)
    {
        FakeActor* actor = Listed(name, at, family, kOutside);
        // The box lists its highest corner first, then its lowest, in world coordinates: 40 wide
        // and deep around the point, from y -50 to 150. An actor at z = 300 thus has its near face
        // at z = 280 for a line coming from the soldier.
        const float box[6] = {at.x + 20, 150, at.z + 20, at.x - 20, -50, at.z - 20};
        soldiertest::GiveCollisionBox(actor->mNode, box);
        // Lines of fire test what hangs under the scene's root, so a box blocks them once it is
        // attached here, and removing the node from the root is enough to clear the way again.
        mScene->GetRoot()->AttachChild(actor->mNode);
        ::Frame::SyncDirtyList();
        return actor;
    }

    // Told apart from 0x200, which the crates in the tests carry.
    static constexpr uint32_t kFaction = 0x100;

    std::vector<std::string> mGraphIds;
    TsAStarPathfinder* mAStar = nullptr;
    walkertest::Animations mAnims;
    soldiertest::FlatGroundActor* mSoldier = nullptr;
    WeaponShoot* mGun = nullptr;
    PnjMoveMSState* mSkill = nullptr;
    soldiertest::LaunchRecorder mRing;
    soldiertest::SoldierServices mServices;
};

// ---- Tables -----------------------------------------------------------------------------------

// The soldier's state tables: state (name and id), animation, controller mode, flags and
// limit, play mode, follow-up, time 2, update, enter, leave.
constexpr const char* kMoveTable = R"(
Walk 87 | 6 | 2 | 0x8D0 | 0 | 1 | 11 | 0 | PnjTurnToPathTarget | - | -
WalkSeek1 88 | 11 | 2 | 0x8D0 | 0 | 3 | 12 | 0 | PnjTurnToPathTarget | - | -
WalkPatrol 89 | 12 | 2 | 0x8D0 | 0 | 3 | 13 | 0 | PnjTurnToPathTarget | - | -
Run 90 | 13 | 2 | 0x8D0 | 0 | 1 | 26 | 0 | PnjTurnToPathTarget | - | -
11 | 6 | 2 | 0x8D0 | FLT_MAX | 1 | Stand 3 | 0 | PnjFollowPath | PnjFacePathDirection | -
12 | 11 | 2 | 0x8D0 | FLT_MAX | 3 | Stand 3 | 0 | PnjFollowPath | PnjFacePathDirection | -
13 | 12 | 2 | 0x8D0 | FLT_MAX | 3 | Stand 3 | 0 | PnjFollowPath | PnjFacePathDirection | -
RotateWalk 14 | 6 | 2 | 0x8D0 | 0 | 1 | Stand 3 | 0 | PnjTurnToPathTarget | - | -
RotateWalkSeek1 15 | 11 | 2 | 0x8D0 | 0 | 3 | Stand 3 | 0 | PnjTurnToPathTarget | - | -
RotateWalkPatrol 16 | 12 | 2 | 0x8D0 | 0 | 3 | Stand 3 | 0 | PnjTurnToPathTarget | - | -
26 | 13 | 2 | 0x8D0 | FLT_MAX | 1 | Stand 3 | 0 | PnjFollowPath | PnjFacePathDirection | -
RotateRun 27 | 13 | 2 | 0x8D0 | 0 | 1 | Stand 3 | 0 | PnjTurnToPathTarget | - | -
Stand 3 | 0 | 0 | 0x0 | 0 | 3 | Stand 3 | 0 | - | - | -
StandSeek1 5 | 4 | 0 | 0x0 | 0 | 3 | Stand 3 | 0 | - | - | -
StandPatrol 6 | 5 | 0 | 0x0 | 0 | 3 | Stand 3 | 0 | - | - | -
CrouchOnce 30 | 16 | 0 | 0x8D0 | 0 | 0 | Crouch 35 | 0 | - | - | -
StandAim 7 | 1 | 6 | 0x8D0 | 0 | 1 | StandAim 7 | 0 | PnjAimUpdate | PnjAimEnter | PnjAimLeave
StandAimOnce 8 | 1 | 6 | 0x8D0 | 0 | 0 | 9 | 0 | PnjAimOnceUpdate | - | -
9 | 1 | 6 | 0x8D0 | 0 | 1 | 9 | 0 | PnjAimOnceUpdate | - | -
WalkAim 22 | 7 | 2 | 0x8DB | FLT_MAX | 1 | StandAim 7 | 0 | PnjWalkAimUpdate | PnjAimEnter | PnjAimLeave
RotateWalkAim 17 | 7 | 2 | 0x8D0 | 0 | 1 | StandAim 7 | 0 | PnjTurnToPathTarget | - | -
Crouch 35 | 16 | 0 | 0x8D0 | 0 | 1 | Stand 3 | 0 | PnjAimUpdate | - | -
CrouchRotate 40 | 17 | 2 | 0x8D0 | 0 | 1 | Crouch 35 | 0 | PnjTurnToPathTarget | - | -
StrafLeftAim 18 | 8 | 6 | 0x8D0 | FLT_MAX | 1 | StandAim 7 | 0 | PnjStrafeUpdate | - | -
StrafRightAim 19 | 9 | 6 | 0x8D0 | FLT_MAX | 1 | StandAim 7 | 0 | PnjStrafeUpdate | - | -
StrafLeftAimOnce 20 | 8 | 6 | 0x8D0 | FLT_MAX | 0 | StandAim 7 | 0 | PnjStrafeCheck | - | -
StrafRightAimOnce 21 | 9 | 6 | 0x8D0 | FLT_MAX | 0 | StandAim 7 | 0 | PnjStrafeCheck | - | -
Surprise 50 | 35 | 0 | 0x8D0 | FLT_MAX | 1 | Stand 3 | 0 | - | - | -
CrouchDeath 91 | 84 | 0 | 0x8D0 | FLT_MAX | 0 | 0 | 0 | - | PnjDeathEnter | PnjDeathLeave
Death1 43 | 38 | 0 | 0x8D0 | FLT_MAX | 0 | 0 | 0 | - | PnjDeathEnter | PnjDeathLeave
Death2 44 | 39 | 0 | 0x8D0 | FLT_MAX | 0 | 0 | 0 | - | PnjDeathEnter | PnjDeathLeave
Death3 45 | 40 | 0 | 0x8D0 | FLT_MAX | 0 | 0 | 0 | - | PnjDeathEnter | PnjDeathLeave
DeathMG 46 | 41 | 0 | 0x8D0 | FLT_MAX | 0 | 0 | 0 | - | PnjDeathEnter | PnjDeathLeave
DeathPan 47 | 42 | 0 | 0x8D0 | FLT_MAX | 0 | 0 | 0 | - | PnjDeathEnter | PnjDeathLeave
DeathHeadShot 48 | 43 | 0 | 0x8D0 | FLT_MAX | 0 | 0 | 0 | - | PnjDeathEnter | PnjDeathLeave
DeathNeutral 49 | 29 | 0 | 0x8D0 | FLT_MAX | 0 | 0 | 0 | - | PnjNeutralizedEnter | PnjNeutralizedLeave
CrouchReload 33 | 22 | 0 | 0x10D0 | 0 | 0 | 28 | 0 | - | PnjReloadEnter | PnjReloadLeave
CrouchShoot 34 | 21 | 0 | 0x10D0 | 0 | 0 | 28 | 0 | - | PnjShootEnter | PnjShootLeave
Strike 55 | 23 | 6 | 0xD0 | FLT_MAX | 0 | Stand 3 | 0 | - | - | -
HitStrike 77 | 70 | 6 | 0xD0 | FLT_MAX | 0 | Stand 3 | 0.2 | - | - | -
Action 86 | 71 | 6 | 0xD0 | 0 | 0 | Stand 3 | 0 | - | - | -
)";

// State, animation, play mode, entry, time 1, time 2, enter, leave.
constexpr const char* kStaticTable = R"(
Shoot 7 | 2 | 2 | 1 | 0 | 0 | PnjShootEnter | PnjShootLeave
HitLight 12 | 31 | 0 | 0 | 0 | 0 | - | -
HitNormal 13 | 32 | 0 | 0 | 0 | 0 | - | -
HitSerious 14 | 33 | 0 | 0 | 0 | 0 | - | -
Help 15 | 34 | 0 | 1 | 0 | 0 | - | -
Reload 16 | 3 | 0 | 0 | 0 | 0 | PnjReloadEnter | PnjReloadLeave
WalkAim 30 | 49 | 1 | 0 | 0.1 | 0.1 | - | -
)";

// Splits a table into trimmed cells without checking their number; the caller asserts the row's
// size before it indexes, so a missing separator shows up there.
std::vector<std::vector<std::string>> Rows(const char* table)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
    {
        // The raw string literals begin with a line break, so their first line is empty and holds
        // no state.
        if (line.empty())
            continue;
        std::vector<std::string> cells;
        std::istringstream parts(line);
        for (std::string cell; std::getline(parts, cell, '|');)
        {
            cell.erase(0, cell.find_first_not_of(' '));
            // For a cell of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so
            // the cell ends up empty instead of causing an error.
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

/// "Walk 87" -> 87, checked against the name's constant in the module; "11" -> 11.
int32_t StateId(const std::string& cell, const char* module)
{
    // The id is what follows the last space; the cell is already trimmed, so a space can only mean
    // that a name stands before it. For \"WalkSeek1 88\" the name is looked up in the module and
    // must give 88 too.
    const size_t space = cell.rfind(' ');
    const int32_t id = std::stoi(space == std::string::npos ? cell : cell.substr(space + 1));
    if (space != std::string::npos)
    {
        EXPECT_EQ(SkillConstantValue(module, cell.substr(0, space).c_str()), id) << cell;
    }
    return id;
}

float Real(const std::string& cell)
{
    // FLT_MAX is written by name because the limits are compared exactly and a decimal spelling
    // could round to another float.
    return cell == "FLT_MAX" ? FLT_MAX : std::stof(cell);
}

int64_t Ticks(const std::string& cell)
{
    // The value passes through float before it is widened, so 0.2 becomes the double of 0.2f. The
    // states' delays are compared for equality, and a product made from the double 0.2 could be
    // truncated to another tick.
    return int64_t(double(std::stof(cell)) * double(HbPerformanceFrequency()));
}

// Links the names in the tables to the functions the skill installs. The callbacks have several
// signatures, so they are stored as plain addresses, which is enough for comparing them.
const std::map<std::string, void*>& Callbacks()
{
    using namespace PnjCallbacks;
    static const std::map<std::string, void*> callbacks = {
        {"-", nullptr},
        {"PnjTurnToPathTarget", reinterpret_cast<void*>(TurnToPathTarget)},
        {"PnjFacePathDirection", reinterpret_cast<void*>(FacePathDirection)},
        {"PnjFollowPath", reinterpret_cast<void*>(FollowPath)},
        {"PnjWalkAimUpdate", reinterpret_cast<void*>(WalkAimUpdate)},
        {"PnjStrafeUpdate", reinterpret_cast<void*>(StrafeUpdate)},
        {"PnjStrafeCheck", reinterpret_cast<void*>(StrafeCheck)},
        {"PnjAimEnter", reinterpret_cast<void*>(AimEnter)},
        {"PnjAimLeave", reinterpret_cast<void*>(AimLeave)},
        {"PnjAimUpdate", reinterpret_cast<void*>(AimUpdate)},
        {"PnjAimOnceUpdate", reinterpret_cast<void*>(AimOnceUpdate)},
        {"PnjShootEnter", reinterpret_cast<void*>(ShootEnter)},
        {"PnjShootLeave", reinterpret_cast<void*>(ShootLeave)},
        {"PnjReloadEnter", reinterpret_cast<void*>(ReloadEnter)},
        {"PnjReloadLeave", reinterpret_cast<void*>(ReloadLeave)},
        {"PnjDeathEnter", reinterpret_cast<void*>(DeathEnter)},
        {"PnjDeathLeave", reinterpret_cast<void*>(DeathLeave)},
        {"PnjNeutralizedEnter", reinterpret_cast<void*>(NeutralizedEnter)},
        {"PnjNeutralizedLeave", reinterpret_cast<void*>(NeutralizedLeave)},
    };
    return callbacks;
}

void* Fn(const std::string& name)
{
    auto found = Callbacks().find(name);
    // An unknown name is reported here and then gives null, so a spelling mistake in a table does
    // not dereference the end iterator and the rest of the row is still checked.
    EXPECT_NE(found, Callbacks().end()) << name;
    return found == Callbacks().end() ? nullptr : found->second;
}

/// The data a state's callback gets: the skill, the fall index for deaths, null without one.
void* DataFor(const std::string& name, PnjMoveMSState* skill)
{
    if (name == "-")
        return nullptr;
    // Death and neutralized callbacks get the address of a member inside the skill, not the skill
    // itself. The states therefore point into the skill object and must be cut loose before it is
    // destroyed, which a later test checks.
    if (name.find("Death") != std::string::npos || name.find("Neutralized") != std::string::npos)
        return &skill->mFallBoneTarget;
    return skill;
}

// Holds each state the skill makes against the two tables above. What the tables have no column
// for, such as the flags and the functions that choose an animation, is listed by state id below.
TEST_F(Soldiers, EveryStateAndOptionIsTheTablesOwn)
{
    AnimPlayerStateMachine* move = mSoldier->GetMovePlayer();
    AnimPlayerStateMachine* still = mSoldier->GetStaticPlayer();
    // These are numbers of slots, not of states: most ids have a slot, but only those in the
    // tables have a state. The highest move state, 91, fits in the last of 92 slots.
    EXPECT_EQ(move->GetStateCount(), 92);
    EXPECT_EQ(still->GetStateCount(), 36);
    EXPECT_EQ(move->GetCurrentStateIndex(), 3) << "the move player starts in Stand";
    EXPECT_EQ(still->GetCurrentStateIndex(), 0);

    const std::vector<int32_t> exclusive = {91, 43, 44, 45, 46, 47, 48, 49};
    const std::vector<int32_t> silent = {87, 88, 89, 90};
    const std::vector<int32_t> first = {55, 77, 91, 43, 44, 45, 46, 47, 48, 49, 7};
    // Answers 1 or 0 as an int because the states keep these options as integers.
    auto in = [](const std::vector<int32_t>& list, int32_t id)
    { return std::find(list.begin(), list.end(), id) != list.end() ? 1 : 0; };
    // States whose animation depends on the situation. For the others the animation index of the
    // table is the one that plays, and the choice function must be null.
    const std::map<int32_t, void*> moveChoices = {{22, reinterpret_cast<void*>(PnjCallbacks::ChooseWalkAimAnim)},
                                                  {7, reinterpret_cast<void*>(PnjCallbacks::ChooseAimAnim)}};
    const std::map<int32_t, void*> staticChoices = {{7, reinterpret_cast<void*>(PnjCallbacks::ChooseShootAnim)},
                                                    {16, reinterpret_cast<void*>(PnjCallbacks::ChooseReloadAnim)}};

    int32_t made = 0;
    // Counting the filled slots catches a state that is missing from the table. With 41 filled, 41
    // rows of distinct ids, and a state found for each row, the table and the player hold the same
    // set.
    for (int32_t id = 0; id < move->GetStateCount(); ++id)
        made += move->GetState(id) != nullptr;
    EXPECT_EQ(made, 41);
    const auto moveRows = Rows(kMoveTable);
    ASSERT_EQ(moveRows.size(), 41u);
    for (const auto& row : moveRows)
    {
        ASSERT_EQ(row.size(), 11u) << row[0];
        SCOPED_TRACE(row[0]);
        const int32_t id = StateId(row[0], "map_states");
        auto* state = HbCastTo<MoveAnimPlayerState>(move->GetState(id));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mValue, id);
        EXPECT_EQ(state->mAnimState, std::stoi(row[1]));
        EXPECT_EQ(state->mMoveMode, std::stoi(row[2]));
        // Flags are written in hexadecimal in the table, so the base is given; stoul accepts the
        // 0x prefix with base 16.
        EXPECT_EQ(uint32_t(state->mMoveFlags), uint32_t(std::stoul(row[3], nullptr, 16)));
        EXPECT_EQ(state->mMaxStep, Real(row[4]));
        EXPECT_EQ(state->mPlayKind, std::stoi(row[5]));
        EXPECT_EQ(state->mDefaultNext, StateId(row[6], "map_states"));
        EXPECT_EQ(state->mReentryDelay, Ticks(row[7]));
        EXPECT_EQ(state->mMinimumDuration, 0);
        EXPECT_EQ(state->mBoneProfile, 1);
        EXPECT_EQ(state->mLockOnEnter, 0);
        EXPECT_EQ(state->mSound, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(state->mUpdate), Fn(row[8]));
        EXPECT_EQ(reinterpret_cast<void*>(state->mEnter), Fn(row[9]));
        EXPECT_EQ(reinterpret_cast<void*>(state->mLeave), Fn(row[10]));
        EXPECT_EQ(state->mUpdateData, DataFor(row[8], mSkill));
        EXPECT_EQ(state->mEnterData, DataFor(row[9], mSkill));
        EXPECT_EQ(state->mLeaveData, DataFor(row[10], mSkill));
        EXPECT_EQ(state->mExclusive, in(exclusive, id));
        EXPECT_EQ(state->mNotify, in(silent, id) ? 0 : 1);
        EXPECT_EQ(state->mPriority, in(first, id));
        auto choice = moveChoices.find(id);
        EXPECT_EQ(reinterpret_cast<void*>(state->mChoose), choice == moveChoices.end() ? nullptr : choice->second);
        EXPECT_EQ(state->mChooseData, choice == moveChoices.end() ? nullptr : mSkill);
        EXPECT_EQ(state->mCanContinue, nullptr);
    }

    const auto staticRows = Rows(kStaticTable);
    ASSERT_EQ(staticRows.size(), 7u);
    for (const auto& row : staticRows)
    {
        ASSERT_EQ(row.size(), 8u) << row[0];
        SCOPED_TRACE(row[0]);
        const int32_t id = StateId(row[0], "sap_states");
        auto* state = HbCastTo<StaticAnimPlayerState>(still->GetState(id));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mAnimState, std::stoi(row[1]));
        EXPECT_EQ(state->mPlayKind, std::stoi(row[2]));
        EXPECT_EQ(state->mLockOnEnter, std::stoi(row[3]));
        EXPECT_EQ(state->mMinimumDuration, Ticks(row[4]));
        EXPECT_EQ(state->mReentryDelay, Ticks(row[5]));
        EXPECT_EQ(state->mBoneProfile, 2);
        EXPECT_EQ(state->mDefaultNext, 0);
        EXPECT_EQ(state->mUpdate, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(state->mEnter), Fn(row[6]));
        EXPECT_EQ(reinterpret_cast<void*>(state->mLeave), Fn(row[7]));
        EXPECT_EQ(state->mEnterData, DataFor(row[6], mSkill));
        EXPECT_EQ(state->mExclusive, 0);
        EXPECT_EQ(state->mPriority, 0);
        auto choice = staticChoices.find(id);
        EXPECT_EQ(reinterpret_cast<void*>(state->mChoose), choice == staticChoices.end() ? nullptr : choice->second);
        // Of the static states the shot alone asks before it repeats, so a burst can be cut short
        // by a friend in the way or an empty magazine.
        EXPECT_EQ(reinterpret_cast<void*>(state->mCanContinue),
                  id == 7 ? reinterpret_cast<void*>(PnjCallbacks::ShootRepeat) : nullptr);
    }

    // Setup's other values.
    EXPECT_EQ(mSkill->mTurnRate, 400.0f);
    EXPECT_EQ(mSkill->mTimerDuration, -1.0f);
    EXPECT_STREQ(mSkill->GetName(), "MS_PNJMOVE");
    EXPECT_STREQ(TsSkillRegistry::Instance()->GetSkillName(kMsPnjMoveId), "MS_PNJMOVE");

    // The fall target on bone 6: off until a death state begins, off again when it ends.
    AnimMoveCtrl* controller = mSoldier->GetMoveController();
    // An index of 0 or more means the controller gave the skill a bone target. The death states
    // switch this one target on and off, so it must exist before any of them plays.
    ASSERT_GE(mSkill->mFallBoneTarget, 0);
    EXPECT_EQ(controller->IsBoneTargetSet(mSkill->mFallBoneTarget), 0);
    // One state of each pair of callbacks: 43 uses the death pair, 49 the neutralized pair.
    // Playing Stand afterwards runs the leave callback.
    for (int32_t death : {43, 49})
    {
        SCOPED_TRACE(death);
        ASSERT_EQ(TsAnimActorPlayTimedAnim(mSoldier, death), 2);
        EXPECT_EQ(controller->IsBoneTargetSet(mSkill->mFallBoneTarget), 1);
        ASSERT_EQ(TsAnimActorPlayTimedAnim(mSoldier, 3), 2);
        EXPECT_EQ(controller->IsBoneTargetSet(mSkill->mFallBoneTarget), 0);
    }
}

TEST_F(Soldiers, BlendTablesHoldTheSoldiersTimesAndScriptsAddTheirOwn)
{
    // Stands for any state in a blend row, on either side.
    constexpr int32_t kAll = 0xFFFF;
    const struct
    {
        int32_t from, to;
        float seconds;
        // True when the time is stored in both directions. The rows for 55 and 77 need two one-way
        // entries, because entering is immediate while leaving takes 10 s and 0.2 s.
        bool both;
    } mapRows[] = {{3, 49, 0.5f, true},      {11, 49, 0.5f, true},    {14, 49, 0.5f, true},   {kAll, 91, 0.0f, true},
                   {kAll, 43, 0.0f, true},   {kAll, 44, 0.0f, true},  {kAll, 45, 0.0f, true}, {kAll, 46, 0.0f, true},
                   {kAll, 47, 0.0f, true},   {kAll, 48, 0.0f, true},  {kAll, 49, 0.0f, true}, {kAll, 55, 0.0f, false},
                   {55, kAll, 10.0f, false}, {kAll, 77, 0.0f, false}, {77, kAll, 0.2f, false}},
      sapRows[] = {{kAll, 14, 0.0f, false}, {kAll, 13, 0.0f, false}, {kAll, 12, 0.0f, false},
                   {14, kAll, 0.2f, false}, {13, kAll, 0.2f, false}, {12, kAll, 0.2f, false}};
    // A generic lambda, since the two arrays differ in length and the range loop needs their real
    // array type.
    auto check = [](HbIntHashMap* table, const auto& rows)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to);
            EXPECT_EQ(PnjGetBlendTime(table, row.from, row.to), row.seconds);
            if (row.both)
            {
                EXPECT_EQ(PnjGetBlendTime(table, row.to, row.from), row.seconds);
            }
            else if (row.from != kAll && row.to != kAll)
            {
                EXPECT_EQ(PnjGetBlendTime(table, row.to, row.from), -1.0f);
            }
        }
    };
    check(PnjMapTransitions(), mapRows);
    check(PnjSapTransitions(), sapRows);
    EXPECT_EQ(PnjGetBlendTime(PnjMapTransitions(), 55, kAll), 10.0f);
    EXPECT_EQ(PnjGetBlendTime(PnjMapTransitions(), kAll, 77), 0.0f);
    EXPECT_EQ(PnjGetBlendTime(PnjMapTransitions(), 77, kAll), 0.2f) << "not the reverse of (All, 77)";

    // Every soldier's players look them up, with the players' fallbacks through All.
    AnimPlayerStateMachine* move = mSoldier->GetMovePlayer();
    // The players search further than PnjGetBlendTime does: first the exact pair, then a row with
    // any state on one side, then 0.1. So 87 to 43 finds the row from any state to 43 and gives 0,
    // and 55 to 3 finds the row from 55 to any state and gives 10.
    EXPECT_EQ(move->BlendTime(3, 49), 0.5f);
    EXPECT_EQ(move->BlendTime(87, 43), 0.0f);
    EXPECT_EQ(move->BlendTime(55, 3), 10.0f);
    EXPECT_EQ(move->BlendTime(87, 11), 0.1f) << "the default";
    EXPECT_EQ(mSoldier->GetStaticPlayer()->BlendTime(13, 7), 0.2f);

    ASSERT_EQ(scripttest::Exec("import skills\n"
                               "skills.PnjMAPTransition(87, 11, 0.3, 1)\n"
                               "skills.PnjSAPTransition(7, 16, 0.4, 0)"),
              "");
    // The last argument of the script call was 1, so the time also holds from 11 to 87. For the
    // static pair it was 0, so 16 to 7 keeps the default of 0.1.
    EXPECT_FLOAT_EQ(move->BlendTime(11, 87), 0.3f);
    EXPECT_FLOAT_EQ(mSoldier->GetStaticPlayer()->BlendTime(7, 16), 0.4f);
    EXPECT_FLOAT_EQ(mSoldier->GetStaticPlayer()->BlendTime(16, 7), 0.1f);
    // rfind with position 0 tests for a prefix. Eval answers a Python error as an exclamation mark
    // followed by the exception's name and text.
    EXPECT_EQ(scripttest::Eval("skills.PnjMAPTransition(1, 2, 'x', 0)").rfind("!TypeError", 0), 0u);

    // Made again at the next start: the script's own entries are gone.
    PnjMoveBlendTablesInit();
    // -1 means that the table has no entry, so the players would fall back to their default for
    // this pair.
    EXPECT_EQ(PnjGetBlendTime(PnjMapTransitions(), 87, 11), -1.0f);
}

// ---- Turning ----------------------------------------------------------------------------------

TEST_F(Soldiers, TurnsAreBoundedByTheFrameAndTheRateAndSidesFollowTheFacing)
{
    // Facing +z at (500, 0, 0).
    const struct
    {
        Vector point;
        float angle; // magnitude
        // 1 is ahead, 2 left and 3 right. With a tolerance of 0.1, (503, 0, 100) lies 1.72 degrees
        // off and counts as ahead, while (520, 0, 100) at 11.31 degrees counts as right. A point
        // straight behind is not ahead: it counts as right.
        int32_t side;
    } cases[] = {
        {{500, 0, 100}, 0.0f, 1},    {{600, 0, 0}, 90.0f, 3},    {{400, 0, 0}, 90.0f, 2},
        {{500, 0, -100}, 180.0f, 3}, {{600, 0, 100}, 45.0f, 3},  {{500.0005f, 0, 0.0005f}, 0.0f, 1},
        {{503, 0, 100}, 1.7184f, 1}, {{520, 0, 100}, 11.31f, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.z);
        EXPECT_NEAR(std::fabs(PnjAngleTo(mSoldier, &c.point)), c.angle, 0.01f);
        // A point less than a thousandth of a unit from the soldier has no meaningful direction,
        // so for that case the angle must be 0 but the side is left open.
        if (c.angle > 0.0f || c.point.z > 1.0f)
        {
            EXPECT_EQ(PnjSide(mSoldier, &c.point, 0.1f), c.side);
        }
    }
    // The two sides have opposite signs.
    const Vector right = {600, 0, 0}, left = {400, 0, 0};
    // A negative product proves that the signs differ without fixing which side is the positive
    // one.
    EXPECT_LT(PnjAngleTo(mSoldier, &right) * PnjAngleTo(mSoldier, &left), 0.0f);

    // Turning 90 degrees at 400 per second in frames of 0.05 s: 20 degrees a frame, the last
    // step what remains, then nothing within the threshold.
    HbGameClock::Instance()->mStepSeconds = kDt;
    std::vector<float> steps;
    for (int i = 0; i < 8; ++i)
        steps.push_back(std::fabs(PnjTurnToward(mSoldier, &right, 400.0f, 0.01f)));
    ::Frame::SyncDirtyList();
    for (float step : steps)
        EXPECT_LE(step, 20.0f + 1e-4f);
    EXPECT_NEAR(steps[0], 20.0f, 1e-4f);
    // After four steps of 20 degrees 10 remain, and the fifth step takes just those instead of
    // overshooting. By the seventh the rest is under the 0.01 threshold, so nothing is turned.
    EXPECT_NEAR(steps[4], 10.0f, 0.01f);
    EXPECT_EQ(steps[6], 0.0f);
    EXPECT_NEAR(PnjAngleTo(mSoldier, &right), 0.0f, 0.01f);
    EXPECT_NEAR(Forward().x, 1.0f, 1e-3f) << "the soldier faces the point";

    // The aim rate: 25000 / distance, 250 degrees per second at 100 units.
    FakeActor* near = Listed("near", {600, 0, 0});
    FakeActor* same = Listed("same", {500, 0, 0});
    EXPECT_FLOAT_EQ(PnjTurnRate(near, mSoldier), 250.0f);
    // With the target on the same spot the rate is what a distance of 1 would give, so a distance
    // of 0 does not lead to a division by zero.
    EXPECT_FLOAT_EQ(PnjTurnRate(same, mSoldier), 25000.0f);
}

// ---- Orders -----------------------------------------------------------------------------------

TEST_F(Soldiers, AWalkOrderTurnsInPlaceThenWalksThePathAndSucceeds)
{
    // The target lies to the soldier's right, across the portal at x = 300... seen from x 500
    // it is the room's far end: (800, 0, 0).
    const Vector target = {800, 0, 0};
    // The path comes first and the state after it: state 87 turns toward the path's target, then
    // hands over to state 11, which follows the path and ends in Stand. Both links are the
    // follow-up column of kMoveTable.
    ASSERT_EQ(mSkill->SetTargetPosition(&target, MovePathFollower::kAstar), 1);
    TsAnimActorRequestMoveState(mSoldier, 87, 0);

    std::vector<std::string> trace;
    float previousYaw = std::atan2(Forward().x, Forward().z);
    bool succeeded = false;
    for (int frame = 0; frame < 120 && !succeeded; ++frame)
    {
        const Vector before = Position();
        ASSERT_EQ(Frame(), 1) << "frame " << frame;
        const float yaw = std::atan2(Forward().x, Forward().z);
        // The yaw jumps from 180 to -180 degrees, so the shorter way round is taken: from 179 to
        // -179 the plain difference is 358, and the turn is 2.
        float turned = std::fabs(yaw - previousYaw) * 180.0f / 3.14159265f;
        turned = std::fmin(turned, 360.0f - turned);
        EXPECT_LE(turned, 400.0f * kDt + 1e-3f) << "frame " << frame;
        previousYaw = yaw;
        // State 87 plays a walking animation, yet its limit in the table is 0, so the animation's
        // root motion must not move the soldier.
        if (MoveState() == 87)
        {
            EXPECT_NEAR(Position().x, before.x, 1e-3f) << "no step while turning in place";
        }
        // Records a state when it differs from the last one, so the trace shows the order of the
        // states whatever number of frames they take.
        if (trace.empty() || trace.back() != std::to_string(MoveState()))
            trace.push_back(std::to_string(MoveState()));
        // Read after the trace, so the state of the succeeding frame is in it. That \"3\" is the
        // last entry shows that the walk has already changed to Stand in the frame that reports
        // success.
        succeeded = (Table()->mFlags & TsMotorSkills::kSucceeded) != 0;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(Table()->mError, 0u);
    EXPECT_EQ(trace, (std::vector<std::string>{"87", "11", "3"})) << "the walk ends in Stand";
    EXPECT_NEAR(Position().x, 800.0f, 2.0f);
    EXPECT_NEAR(Position().z, 0.0f, 2.0f);
    EXPECT_NEAR(Forward().x, 1.0f, 1e-2f);
    EXPECT_EQ(mSkill->mPath.GetState(), MovePathFollower::kArrived);
}

TEST_F(Soldiers, TimerSucceedsOnTheFirstFrameWithTimeAndLeavingCancelsIt)
{
    const struct
    {
        float timer;
        std::vector<float> frames;
        // Index of the frame that succeeds. With a timer of 0 two frames without time pass first
        // and index 2 brings the first time. With 0.12 the elapsed times are 0.05, 0.10 and 0.15,
        // so index 2 again is the first to reach it. A negative timer is off.
        int32_t succeedsAt; // -1 never
    } cases[] = {
        {0.0f, {0.0f, 0.0f, kDt}, 2},
        {0.12f, {kDt, kDt, kDt, kDt}, 2},
        {-1.0f, {kDt, kDt, kDt}, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.timer);
        // A timed success has ended the skill in the case before, so this frame enters it again.
        // The timer is set after it, so that the count starts from the fresh entry and leaving the
        // skill cannot cancel it.
        Frame(kDt); // entered: elapsed 0
        mSkill->mTimerDuration = c.timer;
        int32_t at = -1;
        for (size_t i = 0; i < c.frames.size() && at < 0; ++i)
        {
            const int32_t result = Frame(c.frames[i]);
            if (Table()->mFlags & TsMotorSkills::kSucceeded)
            {
                at = int32_t(i);
                EXPECT_EQ(result, 0);
            }
            else
            {
                EXPECT_EQ(result, 1);
                EXPECT_NE(Table()->mFlags & TsMotorSkills::kRunning, 0u);
            }
        }
        EXPECT_EQ(at, c.succeedsAt);
        mSkill->mTimerDuration = -1.0f;
    }
    mSkill->mTimerDuration = 5.0f;
    Table()->ExitCurrent();
    // A timer left over would end the next order early, so leaving the skill puts it back to off.
    EXPECT_EQ(mSkill->mTimerDuration, -1.0f);
}

// Provokes the failures one after another on the same soldier. Each block puts back what it
// changed, whether position, obstacles or error code, because the next one starts from there.
TEST_F(Soldiers, FailureCodesReachTheSkillTable)
{
    FakeActor* hero = Box("hero", {500, 0, 600}, HeroFamily);
    mSoldier->GetTarget()->GetNode(); // the soldier aims at the hero's node
    auto aimAtHero = [&]
    {
        // The aim's frame is reset before it is hung on the hero's node, so the aim sits exactly
        // at the hero's origin and moves with him.
        auto* aim = HbCastTo<VirtualTargetActor>(mSoldier->GetTarget());
        ::Frame::SetIdentity(aim->GetNode()->GetEngineFrame());
        hero->mNode->AttachChild(aim->GetNode());
        ::Frame::SyncDirtyList();
    };
    aimAtHero();

    struct Case
    {
        const char* name;
        uint32_t error;
    };
    // No path: a straight line that leaves the graph.
    {
        SCOPED_TRACE("no path");
        // The graph ends at x = 900. The setter already answers 0, but the walk is ordered all the
        // same to show that the failure also reaches the table through the skill's loop.
        const Vector outside = {2000, 0, 0};
        EXPECT_EQ(mSkill->SetTargetPosition(&outside, MovePathFollower::kLineAstar), 0);
        TsAnimActorRequestMoveState(mSoldier, 87, 0);
        int32_t result = 1;
        for (int i = 0; i < 40 && result == 1; ++i)
            result = Frame();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Table()->mError, uint32_t(kMsErrorMoveNoPath));
        EXPECT_NE(Table()->mFlags & TsMotorSkills::kFailed, 0u);
    }
    // Out of the graph: a strafe (walls and walkable area tested) across the graph's edge.
    {
        SCOPED_TRACE("out of the graph");
        // Placed 40 from the edge at x = 900 and facing +z, the soldier has +x on his right. At 6
        // units a frame he reaches the edge well within the 40 frames allowed.
        Place(mSoldier, {860, 0, 0});
        TsAnimActorRequestMoveState(mSoldier, 19, 0);
        int32_t result = 1;
        for (int i = 0; i < 40 && result == 1; ++i)
            result = Frame();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Table()->mError, uint32_t(kMsErrorMoveOutAstar));
        // The step that would leave the graph is not taken: he stops on the near side of the edge.
        EXPECT_LE(Position().x, 900.0f);
        TsAnimActorRequestMoveState(mSoldier, 3, 0);
        Place(mSoldier, {500, 0, 0});
        Frame();
    }
    // A friend of the same faction between the soldier and the hero, then a wall of the
    // soldier's own making close in front of him.
    {
        SCOPED_TRACE("friend in the line of fire");
        FakeActor* friendly = Box("friend", {500, 0, 300}, HeroEnemyFamily | kFaction);
        int32_t flags = 0;
        float factor = 0.0f;
        // Called directly with a null state, so the check is tried without any shot playing. 0
        // stops the burst and the reason is left in the table's error.
        EXPECT_EQ(PnjCallbacks::ShootRepeat(nullptr, mSoldier, mSkill), 0);
        EXPECT_EQ(Table()->mError, uint32_t(kMsErrorCanNotShootMustMove));
        mScene->GetRoot()->RemoveChild(friendly->mNode);
        mWorld->RemoveActor(friendly);
        ::Frame::SyncDirtyList();
        // The check writes the error when it refuses and leaves it alone when it agrees, so the
        // old code is cleared by hand before the next expectation of 0.
        Table()->mError = 0;
        // Only the hero's own body ends the line now.
        EXPECT_EQ(TsCanShootActor(mSoldier, mSoldier->GetTarget(), &flags, &factor), 1);
        // The flags hold the family of what the line of fire met, here the hero's own box.
        EXPECT_EQ(uint32_t(flags), uint32_t(HeroFamily));
        EXPECT_EQ(PnjCallbacks::ShootRepeat(nullptr, mSoldier, mSkill), 1) << "the burst goes on";
        EXPECT_EQ(Table()->mError, 0u);
    }
    {
        SCOPED_TRACE("close obstacle");
        // The line to the hero is about 600 long. This crate's near face is at z = 80, in the
        // first half, and stops the burst; the one at z = 450 begins at 430, past the middle at
        // 300, and does not.
        FakeActor* stranger = Box("crate", {500, 0, 100}, HeroEnemyFamily | 0x200);
        EXPECT_EQ(PnjCallbacks::ShootRepeat(nullptr, mSoldier, mSkill), 0);
        EXPECT_EQ(Table()->mError, uint32_t(kMsErrorCanNotShootCloseCollision));
        Table()->mError = 0;
        mScene->GetRoot()->RemoveChild(stranger->mNode);
        FakeActor* far = Box("far crate", {500, 0, 450}, HeroEnemyFamily | 0x200);
        EXPECT_EQ(PnjCallbacks::ShootRepeat(nullptr, mSoldier, mSkill), 1) << "past half the line";
        mScene->GetRoot()->RemoveChild(far->mNode);
    }
    // No ammunition: the static shot refuses to start and says why.
    {
        SCOPED_TRACE("no ammunition");
        mGun->SetAmmo(0);
        // Asked for through the player, unlike the direct calls above, so the refusal comes from
        // entering the shot state and ends the skill's loop in the same frame.
        TsAnimActorRequestStaticState(mSoldier, 7, 0);
        EXPECT_EQ(Frame(), 0);
        EXPECT_EQ(Table()->mError, uint32_t(kMsErrorCanNotShootNoAmmo));
        EXPECT_NE(StaticState(), 7);
    }
}

// Runs one strafe three times, changing just the level's graph between the runs: the first graph,
// a wider one, and none. The soldier's own setup stays as it is, so a difference in the outcome
// comes from the graph.
TEST_F(Soldiers, TheLevelsGraphKeepsSoldiersOnItUntilTheLevelLetsItGo)
{
    // Aimed far along +z, a right strafe from x = 860 runs at the edge of the graph (x = 900).
    Script(mSoldier, "soldier");
    // The aim is so far away that moving 120 units sideways turns him by less than a tenth of a
    // degree, so the strafe runs practically straight along +x.
    ASSERT_EQ(scripttest::Exec("import skills\nskills.PnjSetTarget(soldier, vertex(860, 0, 100000), 1.0)"), "");
    auto strafe = [&](float* reached)
    {
        Place(mSoldier, {860, 0, 0});
        Table()->mError = 0;
        TsAnimActorRequestMoveState(mSoldier, 19, 0);
        // The work is done in the condition. Twenty frames of 6 units would carry him 120 units,
        // well past the edge 40 away, unless a failure ends the loop first.
        for (int i = 0; i < 20 && Frame() == 1; ++i)
        {
        }
        *reached = Position().x;
        // Read before Stand is ordered and another frame runs, so that the answer is that of the
        // strafe.
        const uint32_t error = Table()->mError;
        TsAnimActorRequestMoveState(mSoldier, 3, 0);
        Frame();
        return error;
    };
    float x = 0.0f;
    // The graph the fixture's level loaded.
    EXPECT_EQ(strafe(&x), uint32_t(kMsErrorMoveOutAstar));
    EXPECT_LE(x, 900.0f);
    // The next level's wider graph takes its place.
    LoadGraph("PNJ_WIDE_NAV_AS", {{100, 400, 1500, -400}});
    // The new graph reaches to x = 1500, so the same strafe passes x = 900 without an error. This
    // shows that the soldier uses the level's present graph and not the one he was made with.
    EXPECT_EQ(strafe(&x), 0u);
    EXPECT_GT(x, 900.0f);
    // The level lets its graph go (freed with it): no edge is left, and nothing reads it.
    mScene->AddRef();
    mWorld->SetScene(nullptr);
    EXPECT_EQ(AnimMoveCtrl::GetLevelGraph(), nullptr);
    mWorld->SetScene(mScene);
    mScene->Release();
    EXPECT_EQ(strafe(&x), 0u);
    EXPECT_GT(x, 900.0f);
}

TEST_F(Soldiers, AGuardAtRestIsPutOutOfACrateMadeOverHimAndKeptOnTheGraph)
{
    // A guard standing at his post (his skill's stand: no controller mode, no flags), 20 inside
    // the graph's west edge, his stance a sphere of 35 at his waist. A crate a script makes over
    // him puts him out of it in the next frame: not west, the shortest way, off the graph, but on
    // it; and he stays at rest there. (Alive: a dead man goes his way out at a run.)
    Script(mSoldier, "guard");
    // Hit points above 0 make him count as alive.
    mSoldier->SetMaxHitPoints(60);
    soldiertest::GiveWaistSphere(mSoldier->GetNode());
    Place(mSoldier, {120, 0, 0});
    Frame();
    TsAnimActorRequestMoveState(mSoldier, 3, 0);
    for (int i = 0; i < 5; ++i)
        Frame();
    ASSERT_EQ(MoveState(), 3) << "standing";
    // No controller mode is active, so what moves him out of the crate is not a walk or any other
    // order.
    ASSERT_EQ(mSoldier->GetMoveController()->GetMode(), 0u);
    // The crate: x 100 to 180, z -40 to 30.
    FakeActor* crate = Listed("crate", {0, 0, 0}, 0x10000, kOutside);
    const float box[6] = {180, 100, 30, 100, 0, -40};
    ASSERT_TRUE(soldiertest::GiveCollisionBox(crate->mNode, box));
    mScene->GetRoot()->AttachChild(crate->mNode);
    ::Frame::SyncDirtyList();
    Frame();
    const Vector at = Position();
    // Measures the distance on the ground from the soldier to the crate's rectangle; it is 0
    // inside. At (120, 65), for example, the terms are 0 and 35, which is just enough for his
    // sphere of 35. West he would need 55 units to x = 65, but the graph begins at 100.
    EXPECT_GE(std::hypot(std::max({100.0f - at.x, at.x - 180.0f, 0.0f}), std::max({-40.0f - at.z, at.z - 30.0f, 0.0f})),
              35.0f - 0.01f)
        << "still in the crate at " << at.x << " " << at.z;
    EXPECT_TRUE(mAStar->IsPointOnGraph(at)) << "put off the graph at " << at.x << " " << at.z;
    for (int i = 0; i < 5; ++i)
        Frame();
    // A correction that ran again each frame would make him creep, so five more frames must leave
    // him where he was put.
    EXPECT_NEAR(Position().x, at.x, 1e-3f);
    EXPECT_NEAR(Position().z, at.z, 1e-3f);
    EXPECT_EQ(MoveState(), 3);
    crate->mNode->GetMoveCollisionSet().Clear();
    mSoldier->GetNode()->GetMoveCollisionSet().Clear();
}

TEST_F(Soldiers, AWalkABodyHoldsForTwoSecondsSaysHeCannotGetThereAndOneHeldUpLessWalksOn)
{
    // A guard sent straight east (his stance a sphere of 35 at his waist) at a crate 80 wide on his
    // line: met square on its face he stands before it, and two seconds on his skill says a body
    // stops him and his walk ends (he stands), never before; met by its corner he slides round it
    // and gets there; a crate taken away a second and a half after it stopped him held him up only,
    // and he walks on and gets there. At 1/20, 1/60 and 1/144 s a frame.
    Script(mSoldier, "guard");
    soldiertest::GiveWaistSphere(mSoldier->GetNode());
    struct Walk
    {
        const char* what;
        float crateZ;      ///< the crate's middle off his line
        float takenAfter;  ///< seconds after it stopped him that it is taken away; -1 never
        bool getsThere;
    };
    const Walk walks[] = {{"square on its face", 0.0f, -1.0f, false},
                          {"by its corner", 65.0f, -1.0f, true},
                          {"square on its face, taken away", 0.0f, 1.5f, true}};
    // The same walks are run at three frame lengths because the time he is held must be counted in
    // seconds, not in frames.
    for (const float dt : {kDt, 1.0f / 60.0f, 1.0f / 144.0f})
        for (const Walk& w : walks)
        {
            SCOPED_TRACE(std::string(w.what) + ", frames of " + std::to_string(dt) + " s");
            TsAnimActorRequestMoveState(mSoldier, 3, 0);
            Place(mSoldier, {200, 0, 0});
            Frame(dt);
            FakeActor* crate = Listed("crate", {0, 0, 0}, 0x10000, kOutside);
            // Crate x 360 to 440. With its middle 65 off the line its near side is at z = 25,
            // which his sphere of 35 overlaps by 10, so he meets the corner and can slide past.
            const float box[6] = {440, 100, w.crateZ + 40, 360, 0, w.crateZ - 40};
            ASSERT_TRUE(soldiertest::GiveCollisionBox(crate->mNode, box));
            mScene->GetRoot()->AttachChild(crate->mNode);
            ::Frame::SyncDirtyList();
            const Vector target = {800, 0, 0};
            // Without the graph the path is the straight line, so getting past the crate is left
            // to the collision handling and not to path finding.
            ASSERT_EQ(mSkill->SetTargetPosition(&target, MovePathFollower::kNoAstar), 1);
            TsAnimActorRequestMoveState(mSoldier, 87, 0);
            float stoppedFor = 0.0f, heldFor = -1.0f;
            bool succeeded = false, failed = false;
            Vector before = Position();
            // Twelve seconds of frames are enough: 600 units at 120 per second take 5 s, to which
            // comes at most the time he is held.
            for (int frame = 0; frame < int(12.0f / dt) && !succeeded && !failed; ++frame)
            {
                Frame(dt);
                succeeded = (Table()->mFlags & TsMotorSkills::kSucceeded) != 0;
                failed = (Table()->mFlags & TsMotorSkills::kFailed) != 0;
                // Even at 1/144 s a walking step is about 0.8 units, so a thousandth separates
                // standing from walking at all three frame lengths.
                const bool still = std::hypot(Position().x - before.x, Position().z - before.z) < 1e-3f;
                before = Position();
                // Counts unbroken standing time while state 11, the walk, is on; any movement
                // starts it again at 0. The frame that fails is counted too, as the state may
                // already have changed in it.
                stoppedFor = still && (MoveState() == 11 || failed) ? stoppedFor + dt : 0.0f;
                // Still having a parent means that the crate has not been taken away yet, so it is
                // removed just once.
                if (still && MoveState() == 11 && w.takenAfter >= 0.0f && stoppedFor >= w.takenAfter &&
                    crate->mNode->GetParent())
                {
                    mScene->GetRoot()->RemoveChild(crate->mNode);
                    ::Frame::SyncDirtyList();
                }
                if (failed)
                    heldFor = stoppedFor;
            }
            if (crate->mNode->GetParent())
                mScene->GetRoot()->RemoveChild(crate->mNode);
            crate->mNode->GetMoveCollisionSet().Clear();
            ::Frame::SyncDirtyList();
            EXPECT_EQ(succeeded, w.getsThere);
            if (w.getsThere)
            {
                EXPECT_NEAR(Position().x, 800.0f, 10.0f);
                EXPECT_NEAR(Position().z, 0.0f, 10.0f) << "he heads for his point once round the crate";
                continue;
            }
            ASSERT_TRUE(failed) << "walking on the spot at " << Position().x << " " << Position().z;
            EXPECT_EQ(Table()->mError, uint32_t(kMsErrorMoveActorColl));
            // Two frames of leeway either way, since both the first contact and the failure fall
            // on frame boundaries. For two seconds at 0.05 s a frame the range is 1.9 to 2.1 s.
            EXPECT_GT(heldFor, WalkProgress::kSeconds - 2.0f * dt) << "said so before his while";
            EXPECT_LT(heldFor, WalkProgress::kSeconds + 2.0f * dt);
            // His sphere of 35 touches the face at x = 360 from x = 325. The limit of 326 leaves
            // one unit of slack.
            EXPECT_LT(Position().x, 360.0f - 34.0f) << "in the crate";
            // The failure is reported in one frame and the move player is seen in Stand in the one
            // after.
            Frame(dt);
            EXPECT_EQ(MoveState(), 3) << "his walk ends: he stands";
        }
    mSoldier->GetNode()->GetMoveCollisionSet().Clear();
}

TEST_F(Soldiers, AnActorTouchedAndThenDestroyedIsNoLongerTheControllersTarget)
{
    // A crate across the soldier's way: the walk runs into it and the controller names it.
    FakeActor* crate = Box("crate", {500, 0, 150}, HeroEnemyFamily | 0x200);
    const Vector goal = {500, 0, 350};
    ASSERT_EQ(mSkill->SetTargetPosition(&goal, MovePathFollower::kNoAstar), 1);
    TsAnimActorRequestMoveState(mSoldier, 87, 0);
    AnimMoveCtrl* controller = mSoldier->GetMoveController();
    // Runs frames until the controller names the crate, at most 60. The near face is at z = 130 on
    // his straight way to z = 350.
    for (int i = 0; i < 60 && controller->GetTarget() != crate; ++i)
        Frame();
    ASSERT_EQ(controller->GetTarget(), crate);
    // Destroyed before the next frame's skills read what was touched.
    mScene->GetRoot()->RemoveChild(crate->mNode);
    mWorld->RemoveActor(crate);
    // Taken out of the fixture's list before the release, so that the list does not hold a
    // destroyed actor when the fixture is taken down.
    mActors.erase(std::find(mActors.begin(), mActors.end(), crate));
    crate->Release();
    // Checked before any frame runs: the controller must lose the pointer when the actor is
    // destroyed, not when it next updates.
    EXPECT_EQ(controller->GetTarget(), nullptr);
    Frame();
    EXPECT_EQ(controller->GetTarget(), nullptr);
}

TEST_F(Soldiers, TheLookAtRemovesOnlyItsOwnChannel)
{
    // A walker whose third bone is the one the look-at bends (5).
    const std::vector<SkeletonProfileRow> profiles = {{"HIGH_PART", {"Middle_Torso", "Head"}}};
    auto torsoModel = [&] {
        return WalkerModel::CreateWithBones(&profiles, {"DummyRootBone", "Pelvis", "Middle_Torso", "Head"});
    };
    mSoldier->SetModel(torsoModel());
    Place(mSoldier, {500, 0, 0});
    struct Case
    {
        const char* name;
        bool replaceModel;
    };
    // The look-at's channel goes with every other one when the motor drops them all, or with
    // the old model when a new one comes; the id it kept then names another channel or none.
    for (const Case& c : {Case{"channels dropped", false}, Case{"model replaced", true}})
    {
        SCOPED_TRACE(c.name);
        TsAnimActorRequestMoveState(mSoldier, 7, 0);
        Frame();
        Frame();
        // An id other than 0 means that the look-at has its channel. Without this check the rest
        // would pass for a look-at that never started.
        ASSERT_NE(mSkill->mLookAt.GetChannelId(), 0);
        if (c.replaceModel)
            mSoldier->SetModel(torsoModel());
        else
            mSoldier->GetAnimMotor()->RemoveAllChannels();
        // Fetched after the model may have been replaced, because the motor belongs to the model
        // and the old one goes with it.
        RdAnimMotor* motor = mSoldier->GetAnimMotor();
        TsAnimActorRequestMoveState(mSoldier, 3, 0);
        Frame();
        // Aiming starts again after the look-at's old id went stale. It has to open a new channel
        // and must not take the root channel, which may have come back under that id, for its own.
        TsAnimActorRequestMoveState(mSoldier, 7, 0);
        Frame();
        Frame();
        EXPECT_EQ(motor->GetProcChannelCount(), 2) << "the root channel and the look-at's";
        // Leaving the aim stops the look-at; the animation and the root channel stay.
        TsAnimActorRequestMoveState(mSoldier, 3, 0);
        Frame();
        EXPECT_EQ(motor->GetProcChannelCount(), 1) << "the root channel";
        EXPECT_GE(motor->GetAnimChannelCount(), 1);
        // The id is back at 0, so a later stop has nothing left to remove.
        EXPECT_EQ(mSkill->mLookAt.GetChannelId(), 0);
    }
}

// ---- Shots ------------------------------------------------------------------------------------

TEST_F(Soldiers, TheSoldierTurnsToTheHeroAndFiresUntilHisMagazineRunsOut)
{
    FakeActor* hero = Box("hero", {600, 0, 0}, HeroFamily);
    Script(mSoldier, "soldier");
    ASSERT_EQ(scripttest::Exec("import skills\nclass Hero: pass\nhero = Hero()"), "");
    hero->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "hero"));
    // Gives the soldier his target through the script call: the aim's node is hung on the hero and
    // the third argument becomes the shot factor.
    ASSERT_EQ(scripttest::Exec("skills.PnjSetTarget(soldier, hero, 0.75)"), "");
    EXPECT_EQ(mSkill->mShotFactor, 0.75f);
    auto* aim = HbCastTo<VirtualTargetActor>(mSoldier->GetTarget());
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->GetNode()->GetParent(), hero->mNode) << "the aim follows the hero";
    EXPECT_EQ(aim->GetTargetHandle().GetObject(), hero);
    ::Frame::SyncDirtyList();

    // StandAim: 100 units away, the turn runs at 250 degrees per second.
    TsAnimActorRequestMoveState(mSoldier, 7, 0);
    float previousYaw = 0.0f;
    // At 25000 / 100 the turn is 12.5 degrees a frame, so 90 degrees take eight frames and ten are
    // enough to face the hero.
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_EQ(Frame(), 1);
        const float yaw = std::atan2(Forward().x, Forward().z) * 180.0f / 3.14159265f;
        EXPECT_LE(std::fabs(yaw - previousYaw), 250.0f * kDt + 1e-3f);
        if (i == 0)
        {
            EXPECT_NEAR(std::fabs(yaw), 250.0f * kDt, 1e-2f);
        }
        previousYaw = yaw;
    }
    EXPECT_NEAR(Forward().x, 1.0f, 1e-2f) << "facing the hero";
    EXPECT_EQ(MoveState(), 7);

    // A burst of three: each cycle fires; three rounds in the magazine, then the reload event.
    const int32_t total = mGun->GetTotal();
    // Asks the static player for state 7, the shot, three times over, as many as the magazine
    // holds. The move player stays in its aiming state meanwhile.
    ASSERT_EQ(scripttest::Exec("skills.PnjSAPRepeatState(soldier, 7, 3)"), "");
    // A shot lasts 0.25 s, or five frames, so three need about 15; the limit of 30 keeps a shot
    // that does not come from looping forever.
    for (int i = 0; i < 30 && mRing.mLaunches.size() < 3; ++i)
        ASSERT_EQ(Frame(), 1) << i;
    ASSERT_EQ(mRing.mLaunches.size(), 3u);
    EXPECT_EQ(mGun->GetTotal(), total - 3);
    EXPECT_EQ(mGun->mMagazine, 0);
    for (const WeaponLaunch& launch : mRing.mLaunches)
        EXPECT_EQ(launch.hit->wideHit, 0) << "soldiers never take wide hits";
    // He is standing, so the shot uses the standing animation 2 and not one of the walking ones.
    EXPECT_EQ(mSkill->mShootAnim, 2);
    bool reloadQueued = false;
    // The whole queue is searched, since other events may have been queued along with the reload.
    for (int32_t i = 0; i < mWorld->GetQueuedCount(); ++i)
        reloadQueued |= mWorld->GetQueuedEvent(i)->id == kEventReload && mWorld->GetQueuedEvent(i)->target == mSoldier;
    EXPECT_TRUE(reloadQueued);
    // Once the burst is over, the reload puts a fresh magazine in.
    for (int i = 0; i < 30 && StaticState() == 7; ++i)
        Frame();
    ASSERT_NE(StaticState(), 7);
    TsAnimActorRequestStaticState(mSoldier, 16, 0);
    // The reload plays animation 3, which SetUp maps to the still cell of 1 s. That is 20 frames,
    // so 30 leave room for it. The three rounds left of the six fill the magazine.
    for (int i = 0; i < 30 && mGun->mMagazine == 0; ++i)
        Frame();
    EXPECT_EQ(mGun->mMagazine, 3);
}

TEST_F(Soldiers, HisAimHangsOnAFiguresChestNotOnItsFeet)
{
    // A figure whose first shooting frame is its torso, as the level scripts name it
    // (SetActorFrames).
    W3dAnimObject* model = WalkerModel::Create(nullptr);
    ASSERT_NE(model, nullptr);
    auto* hero = new soldiertest::FlatGroundActor();
    hero->AddRef();
    hero->SetModel(model);
    hero->mFamily = HeroFamily;
    Place(hero, {600, 0, 0});
    ::Frame* chest = model->GetMotor().GetBoneFrame(NameIdTable::Bones()->FindIdByName("Upper_Torso"));
    ASSERT_NE(chest, nullptr);
    model->SetShootFrame(0, chest);
    Script(mSoldier, "soldier");
    Script(hero, "hero");

    ASSERT_EQ(scripttest::Exec("import skills\nskills.PnjSetTarget(soldier, hero, 1.0)"), "");
    auto* aim = HbCastTo<VirtualTargetActor>(mSoldier->GetTarget());
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->GetNode()->GetParent(), model);
    EXPECT_EQ(aim->GetTargetHandle().GetObject(), hero);
    // Where the figure goes, the aim stays on its chest, above the feet on the node's origin.
    for (const Vector at : {Vector{600, 0, 0}, Vector{650, 0, 120}})
    {
        SCOPED_TRACE(testing::Message() << at.x << ", " << at.z);
        Place(hero, at);
        const Vector chestAt = ::Frame::GetWorldMatrix(chest)->pos;
        // Makes sure that chest and feet are apart; if they were not, the comparison below would
        // also hold for an aim on the feet.
        EXPECT_GT(chestAt.y - at.y, 0.5f);
        const Vector aimAt = *aim->GetNode()->GetWorldPosition();
        EXPECT_NEAR(aimAt.x, chestAt.x, 1e-3f);
        EXPECT_NEAR(aimAt.y, chestAt.y, 1e-3f);
        EXPECT_NEAR(aimAt.z, chestAt.z, 1e-3f);
    }

    // The figure leaves; the soldier aiming at it runs on.
    mWorld->RemoveActor(hero);
    hero->Release();
    TsAnimActorRequestMoveState(mSoldier, 7, 0);
    EXPECT_EQ(Frame(), 1);
}

TEST_F(Soldiers, ADeadTargetIsAimedAtWhereItWasLastSeenThoughTheSceneMovedBeforeEachLook)
{
    FakeActor* hero = Listed("hero", {0, 0, 300}, HeroFamily);
    FakeActor* guard = Listed("guard", {700, 0, -300});
    Script(mSoldier, "soldier");
    Script(hero, "hero");
    ASSERT_EQ(
        scripttest::Exec("import skills\nskills.PnjSetTarget(soldier, hero, 1.0)\nskills.PnjMAPSetState(soldier, 7)"),
        "");
    // The target walks to x = 300. As the stage runs a frame: the frames synchronised at the
    // end of the one before, then another guard turns before the soldier's skill looks.
    const Vector step = {30, 0, 0};
    const Vector up = {0, 1, 0};
    // Ten steps of 30 bring the target from x = 0 to 300. Turning the guard after the
    // synchronisation leaves the scene with changed frames at the moment the skill reads the
    // target's position.
    for (int i = 0; i < 10; ++i)
    {
        ::Frame::Translate(hero->mNode->GetEngineFrame(), &step, kCombinePostConcat);
        ::Frame::SyncDirtyList();
        ::Frame::Rotate(guard->mNode->GetEngineFrame(), &up, 10.0f, kCombinePreConcat);
        ASSERT_EQ(Frame(), 1);
    }
    mScene->GetRoot()->RemoveChild(hero->mNode);
    mWorld->RemoveActor(hero);
    mActors.erase(std::find(mActors.begin(), mActors.end(), hero));
    hero->Release();
    EXPECT_EQ(Frame(), 1);
    auto* aim = HbCastTo<VirtualTargetActor>(mSoldier->GetTarget());
    ASSERT_NE(aim, nullptr);
    const Vector aimAt = *aim->GetNode()->GetWorldPosition();
    // The tolerance of 1 is far below the step of 30, so a position remembered from even one frame
    // earlier would fail.
    EXPECT_NEAR(aimAt.x, 300.0f, 1.0f) << "where the target was last seen, not where it stood first";
    EXPECT_NEAR(aimAt.z, 300.0f, 1.0f);
}

TEST_F(Soldiers, WalkingWhileAimingPicksTheLegsByWhereTheTargetIs)
{
    // The path leads along +x; the target in front, behind, on the right or on the left.
    const Vector goal = {800, 0, 0};
    ASSERT_EQ(mSkill->SetTargetPosition(&goal, MovePathFollower::kNoAstar), 1);
    auto* aim = HbCastTo<VirtualTargetActor>(mSoldier->GetTarget());
    const struct
    {
        Vector at;
        // Four sets of three animations: 72 for a target ahead, 75 right, 78 left and 81 behind,
        // measured against the path along +x. (650, 0, 100) is about 34 degrees off and still
        // counts as ahead, as does a target on the soldier's own spot.
        int32_t walk;
    } cases[] = {{{700, 0, 0}, 72},   {{300, 0, 0}, 81}, {{500, 0, -100}, 75},
                 {{500, 0, 100}, 78}, {{500, 0, 0}, 72}, {{650, 0, 100}, 72}};
    AnimPlayerState* walkAim = mSoldier->GetMovePlayer()->GetState(22);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.at.x << ", " << c.at.z);
        ::Frame* frame = aim->GetNode()->GetEngineFrame();
        ::Frame::SetIdentity(frame);
        ::Frame::Translate(frame, &c.at, kCombineReplace);
        ::Frame::SyncDirtyList();
        EXPECT_EQ(PnjCallbacks::ChooseWalkAimAnim(walkAim, mSoldier, mSkill), c.walk);
        // The shot follows its walk by one and the reload by two, so the choice made for the legs
        // also fixes both. For 81 they are 82 and 83.
        EXPECT_EQ(mSkill->mShootAnim, c.walk + 1);
        EXPECT_EQ(mSkill->mReloadAnim, c.walk + 2);
    }
    // The shot and reload states take those while walking with aim, else their own.
    EXPECT_EQ(PnjCallbacks::ChooseShootAnim(nullptr, mSoldier, mSkill), 2);
    EXPECT_EQ(PnjCallbacks::ChooseReloadAnim(nullptr, mSoldier, mSkill), 3);
    TsAnimActorPlayTimedAnim(mSoldier, 22);
    EXPECT_EQ(PnjCallbacks::ChooseShootAnim(nullptr, mSoldier, mSkill), 73);
    EXPECT_EQ(PnjCallbacks::ChooseReloadAnim(nullptr, mSoldier, mSkill), 74);
}

// ---- Script functions -------------------------------------------------------------------------

TEST_F(Soldiers, ScriptFunctionsTakeVerticesOrActorsAndCheckTheirArguments)
{
    Script(mSoldier, "soldier");
    FakeActor* mark = Listed("mark", {700, 0, 200});
    ASSERT_EQ(scripttest::Exec("import skills\nclass Mark: pass\nmark = Mark()"), "");
    mark->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "mark"));

    // The move target is set only while the soldier runs his move skill.
    ASSERT_EQ(scripttest::Exec("skills.PnjSetMoveTarget(soldier, vertex(600, 0, 100), 1)"), "");
    // No frame has run, so the skill has not been entered. The call raises no Python error and
    // leaves the path idle.
    EXPECT_EQ(mSkill->mPath.GetState(), MovePathFollower::kIdle);
    Frame();
    ASSERT_EQ(scripttest::Exec("skills.PnjSetMoveTarget(soldier, vertex(600, 0, 100), 1)"), "");
    EXPECT_EQ(mSkill->mPath.GetState(), MovePathFollower::kMoving);
    EXPECT_FLOAT_EQ(mSkill->mPath.GetTargetPosition()->z, 100.0f);
    ASSERT_EQ(scripttest::Exec("skills.PnjSetMoveTarget(soldier, mark, 0)"), "");
    EXPECT_FLOAT_EQ(mSkill->mPath.GetTargetPosition()->x, 700.0f);
    ASSERT_EQ(scripttest::Exec("skills.PnjSetMoveTarget(soldier, 12, 0)"), "") << "anything else is ignored";
    // Neither a vertex nor an actor was given, so the former target, the mark at x = 700, stays.
    EXPECT_FLOAT_EQ(mSkill->mPath.GetTargetPosition()->x, 700.0f);

    // The aim target follows an actor, then moves to a point under the level's root (twice:
    // from wherever it was).
    FakeActor* mover = Box("mover", {650, 0, -150}, HeroFamily);
    ASSERT_EQ(scripttest::Exec("class Mover: pass\nmover = Mover()"), "");
    mover->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "mover"));
    ASSERT_EQ(scripttest::Exec("skills.PnjSetTarget(soldier, mover, 0.25)"), "");
    auto* aim = HbCastTo<VirtualTargetActor>(mSoldier->GetTarget());
    EXPECT_EQ(aim->GetNode()->GetParent(), mover->mNode);
    EXPECT_EQ(mSkill->mShotFactor, 0.25f);
    ::Frame::SyncDirtyList();
    EXPECT_NEAR(aim->GetNode()->GetWorldPosition()->x, 650.0f, 1e-3f);
    // The second point is set while the aim already hangs under the root at the first. If the new
    // position were added to the old one, the coordinates would be off.
    for (const Vector point : {Vector{520, 40, 300}, Vector{480, 10, -60}})
    {
        ASSERT_EQ(scripttest::Exec("skills.PnjSetTarget(soldier, vertex(" + std::to_string(point.x) + ", " +
                                   std::to_string(point.y) + ", " + std::to_string(point.z) + "), 0.5)"),
                  "");
        EXPECT_EQ(aim->GetNode()->GetParent(), mScene->GetRoot());
        ::Frame::SyncDirtyList();
        const Vector at = *aim->GetNode()->GetWorldPosition();
        EXPECT_NEAR(at.x, point.x, 1e-3f);
        EXPECT_NEAR(at.y, point.y, 1e-3f);
        EXPECT_NEAR(at.z, point.z, 1e-3f);
    }
    EXPECT_EQ(mSkill->mShotFactor, 0.5f);

    ASSERT_EQ(scripttest::Exec("skills.PnjSetTimer(soldier, 2.5)"), "");
    EXPECT_EQ(mSkill->mTimerDuration, 2.5f);

    // Requests reach the two players.
    ASSERT_EQ(scripttest::Exec("skills.PnjMAPSetState(soldier, 90)\nskills.PnjSAPRepeatState(soldier, 13, 2)"), "");
    // No frame has run since the call, so the requests are still waiting and can be read back from
    // the players.
    EXPECT_EQ(mSoldier->GetMovePlayer()->GetRequestedStateIndex(), 90);
    EXPECT_EQ(mSoldier->GetStaticPlayer()->GetRequestedStateIndex(), 13);
    ASSERT_EQ(scripttest::Exec("skills.PnjMAPRepeatState(soldier, 5, 1)\nskills.PnjSAPSetState(soldier, 12)"), "");
    // A newer request replaces the one that was waiting: 90 gives way to 5.
    EXPECT_EQ(mSoldier->GetMovePlayer()->GetRequestedStateIndex(), 5);
    EXPECT_EQ(mSoldier->GetStaticPlayer()->GetRequestedStateIndex(), 12);

    // Argument errors carry the format's name, the repeat functions' that of PnjMAPSetState.
    const struct
    {
        const char* call;
        const char* prefix;
    } errors[] = {
        {"skills.PnjMAPSetState(soldier)", "!TypeError: PnjMAPSetState"},
        {"skills.PnjMAPRepeatState(soldier, 1)", "!TypeError: PnjMAPSetState"},
        {"skills.PnjSAPRepeatState(soldier, 1)", "!TypeError: PnjMAPSetState"},
        {"skills.PnjSAPSetState(soldier)", "!TypeError: PnjSAPSetState"},
        {"skills.PnjSetMoveTarget(soldier, mark)", "!TypeError: PnjSetMoveTarget"},
        {"skills.PnjSetTarget(soldier, mark)", "!TypeError: PnjSetTarget"},
        {"skills.PnjSetTarget(soldier, mark, 'far')", "!TypeError: must be real number"},
        {"skills.PnjSetTimer(soldier)", "!TypeError: PnjSetTimer"},
    };
    for (const auto& e : errors)
    {
        const std::string answer = scripttest::Eval(e.call);
        EXPECT_EQ(answer.rfind(e.prefix, 0), 0u) << e.call << " -> " << answer;
    }
    // Objects bound to no soldier are let be.
    EXPECT_EQ(scripttest::Eval("skills.PnjSetTimer(mark, 1.0), skills.PnjMAPSetState(12, 3)"), "(None, None)");
}

TEST_F(Soldiers, TargetsThatDieLeaveTheSoldierWalkingToWhereTheyStood)
{
    FakeActor* mark = Listed("mark", {800, 0, 0});
    // The path follows the actor, so it must remember where the actor was last in case it goes.
    // The run is ordered while the mark still exists.
    ASSERT_EQ(mSkill->SetTargetActor(mark, MovePathFollower::kAstar), 1);
    TsAnimActorRequestMoveState(mSoldier, 90, 0);
    Frame();
    // The mark goes away entirely.
    mWorld->RemoveActor(mark);
    mActors.erase(std::find(mActors.begin(), mActors.end(), mark));
    mark->Release();
    bool succeeded = false;
    for (int i = 0; i < 120 && !succeeded; ++i)
    {
        ASSERT_EQ(Frame(), 1);
        succeeded = (Table()->mFlags & TsMotorSkills::kSucceeded) != 0;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_NEAR(Position().x, 800.0f, 2.0f);

    // An aim target that dies while the soldier aims at it: the aim stays where it was.
    FakeActor* hero = Box("hero", {800, 0, 300}, HeroFamily);
    Script(mSoldier, "soldier");
    ASSERT_EQ(scripttest::Exec("import skills\nclass Hero: pass\nhero = Hero()"), "");
    hero->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "hero"));
    ASSERT_EQ(scripttest::Exec("skills.PnjSetTarget(soldier, hero, 1.0)\nskills.PnjMAPSetState(soldier, 7)"), "");
    Frame();
    mScene->GetRoot()->RemoveChild(hero->mNode);
    mWorld->RemoveActor(hero);
    mActors.erase(std::find(mActors.begin(), mActors.end(), hero));
    hero->Release();
    ::Frame::SyncDirtyList();
    // The skill must run on with a target that no longer exists; a result of 0 in any of these
    // frames would mean that the loss ended it.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(MoveState(), 7);
    // Aimed where the hero was last seen, not at the level's origin.
    auto* aim = HbCastTo<VirtualTargetActor>(mSoldier->GetTarget());
    ASSERT_NE(aim, nullptr);
    const Vector aimAt = *aim->GetNode()->GetWorldPosition();
    EXPECT_NEAR(aimAt.x, 800.0f, 1.0f);
    EXPECT_NEAR(aimAt.z, 300.0f, 1.0f);
    // He stands near (800, 0, 0) and the hero stood at (800, 0, 300), so the direction is +z. A
    // cosine of 0.99 allows about 8 degrees.
    EXPECT_GT(Forward().z, 0.99f) << "still facing where the hero stood";
    // The Python object outlives the actor it was bound to, so the call has to notice that no
    // actor is behind it any more.
    EXPECT_EQ(scripttest::Eval("skills.PnjSetTarget(soldier, hero, 1.0)"), "None") << "a dead actor's object is let be";
}

TEST_F(Soldiers, ASkillReplacedUnderItsNameLeavesNoCallbackBehind)
{
    // Another class filed under the soldier skill's name: the old skill goes, its states stay.
    struct Other : TsMotorSkill
    {
        explicit Other(TsActor* owner) : TsMotorSkill(owner, PnjMoveMSState::kName) {}
        void Init() override {}
        void Enter() override {}
        void Exit() override {}
        int32_t Loop() override { return 1; }
        int32_t AttachTo(TsActor*) override { return 1; }
    };
    const Vector goal = {800, 0, 0};
    mSkill->SetTargetPosition(&goal, MovePathFollower::kAstar);
    TsAnimActorRequestMoveState(mSoldier, 87, 0);
    Frame();
    // The walk is left in the middle and its path is still set, so state 87 holds an update
    // callback with the old skill as its data when the skill is replaced.
    Table()->ExitCurrent();
    ASSERT_EQ(Table()->AddSkill(new Other(mSoldier)), 1);
    // The table keeps its previous skill until it changes skills again.
    Table()->LoopSkill(PnjMoveMSState::kName);
    mSkill = nullptr;
    AnimPlayerState* walk = mSoldier->GetMovePlayer()->GetState(87);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->mUpdate, nullptr);
    EXPECT_EQ(mSoldier->GetStaticPlayer()->GetState(7)->mCanContinue, nullptr);
    // The players go on without them.
    for (int i = 0; i < 5; ++i)
    {
        // The players are updated directly because the replacing skill's Loop does nothing with
        // them.
        mSoldier->GetMovePlayer()->Update();
        mSoldier->GetStaticPlayer()->Update();
    }
    // State 43 had an enter callback whose data pointed into the old skill. Playing it now would
    // touch freed memory if that callback had been left in place.
    TsAnimActorRequestMoveState(mSoldier, 43, 0);
    mSoldier->GetMovePlayer()->Update();
}

TEST_F(Soldiers, StatesOutsideThePlayersAreRequestedHarmlessly)
{
    Script(mSoldier, "soldier");
    ASSERT_EQ(scripttest::Exec("import skills"), "");
    // The cases differ: 500 and 4000 lie above the players' 92 and 36 slots, -3 lies below them,
    // and 1 is a slot inside the move player that has no state.
    for (const char* call : {"skills.PnjMAPSetState(soldier, 500)", "skills.PnjMAPSetState(soldier, -3)",
                             "skills.PnjSAPRepeatState(soldier, 4000, 2)", "skills.PnjMAPSetState(soldier, 1)"})
    {
        SCOPED_TRACE(call);
        ASSERT_EQ(scripttest::Exec(call), "");
        for (int i = 0; i < 3; ++i)
            Frame();
    }
    // The soldier still obeys a real order afterwards.
    ASSERT_EQ(scripttest::Exec("skills.PnjMAPSetState(soldier, 3)\nskills.PnjSAPSetState(soldier, 0)"), "");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(MoveState(), 3);
}

} // namespace

namespace
{
// Takes a shot all the way: the static player fires, a projectile flies through the scene, the hit
// reaches the hero as an event and his hit points drop. The other shot tests stop at the launch
// recorder instead.
TEST_F(Soldiers, ShotsFlyToTheHeroAndLowerHisHitPoints)
{
    AmmoGeometryDeclareRows();
    ASSERT_EQ(AmmoManager::Preallocate(), 1);
    // The hero's services go with the test: the next test's hero may be of another class.
    struct HeroHooks
    {
        // Installed by the constructor and removed by the destructor, so a failing ASSERT, which
        // returns from the test, still removes the hooks.
        HeroHooks() { HeroActorHooksInstall(); }
        ~HeroHooks() { HeroActorHooksRemove(); }
    } hooks;
    auto* hero = new Hero();
    hero->AddRef();
    walkertest::Walker* walker = walkertest::MakeWalker();
    ASSERT_NE(walker, nullptr);
    W3dAnimObject* model = walker->GetModel();
    // The walker is made just for its model. The extra reference keeps the model alive when the
    // walker is released, until the hero has taken it.
    model->AddRef();
    walker->Release();
    hero->SetModel(model);
    model->Release();
    mScene->GetRoot()->AttachChild(hero->GetNode());
    Place(hero, {650, 0, 0});
    const float box[6] = {670, 150, 20, 630, -50, -20};
    Atomic* atomic = CreateBoxGeometry(box);
    // Names the hero's node as the box's owner, so that a hit on the geometry can be traced back
    // to the hero.
    AtomicOwner::Get(atomic)->owner = hero->GetNode();
    hero->GetNode()->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    hero->SetMaxHitPoints(100);
    hero->EnableDamageEvents();
    mWorld->SetHero(hero);
    Script(hero, "hero");
    Script(mSoldier, "soldier");

    // The gun on the soldier's chest, its muzzle along his facing.
    W3dObject* gunModel = W3dObject::Create();
    gunModel->SetClump(renderertest::MakeClump({nullptr}));
    mGun->SetModel(gunModel);
    ASSERT_NE(mGun->GetMuzzleFrame(), nullptr);
    // In the soldier's own space: 100 up and 30 ahead. The hero's box reaches from y -50 to 150,
    // so a level shot from this height meets it.
    const Vector chest = {0, 100, 30};
    ::Frame::Translate(gunModel->GetEngineFrame(), &chest, kCombineReplace);
    mSoldier->GetNode()->AttachChild(gunModel);
    WeaponHitRecord& hit = mGun->mHit;
    hit.owner = mGun;
    hit.hitEvent = Hero::kEventHit;
    hit.damage = 20;
    // The speed is stored per clock tick: 2000 units per second divided by the ticks in a second.
    // The lifetime below is one second in ticks, enough for 2000 units, while the hero is about
    // 150 away.
    hit.launchSpeed = float(2000.0 / double(HbPerformanceFrequency()));
    hit.flightSpeed = hit.launchSpeed;
    hit.lifetime = int64_t(double(HbPerformanceFrequency()));
    hit.directHitOnly = 1;

    ASSERT_EQ(scripttest::Exec("import skills\nskills.PnjSetTarget(soldier, hero, 0.75)"), "");
    TsAnimActorRequestMoveState(mSoldier, 7, 0);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Frame(), 1);
    ASSERT_NEAR(Forward().x, 1.0f, 1e-2f) << "facing the hero";
    ASSERT_EQ(scripttest::Exec("skills.PnjSAPRepeatState(soldier, 7, 3)"), "");
    // Stops once three hits of 20 have brought 100 down to 40. Each round runs the soldier, then
    // the scene, then the world, so that the shots move and the hits they cause are delivered
    // between two of his frames.
    for (int i = 0; i < 40 && hero->mHitPoints > 40; ++i)
    {
        ASSERT_EQ(Frame(), 1) << i;
        mScene->Update();
        ::Frame::SyncDirtyList();
        mWorld->Update();
    }
    EXPECT_EQ(mGun->mMagazine, 0);
    // Preallocating the ammunition manager made it the source of the shots in place of the
    // fixture's recorder, so the recorder must have seen none.
    EXPECT_TRUE(mRing.mLaunches.empty()) << "the rings took the shots";
    EXPECT_EQ(hero->mHitPoints, 40) << "three hits of 20";
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0);

    AmmoManagerShutdown();
    // Shutting the manager down leaves the weapons without the source this test used, so the
    // recorder is put back before the fixture ends its services.
    WeaponSetAmmoSource(&mRing);
    mSoldier->GetNode()->RemoveChild(gunModel);
    // The hero leaves the world's list, its hero slot and the scene before the last release here,
    // so that none of them is left holding a destroyed actor.
    mWorld->RemoveActor(hero);
    mWorld->SetHero(nullptr);
    hero->Restart();
    mScene->GetRoot()->RemoveChild(hero->GetNode());
    hero->Release();
}
} // namespace

} // namespace
} // namespace pnjmove_test
