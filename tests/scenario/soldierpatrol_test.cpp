// A soldier driven by a behaviour script in Python through the module "skills": he patrols
// between two points of a navigation graph from the writers, sees the hero when he steps out
// from behind the wall, turns to him and fires a burst; the whole run is traced twice and the
// traces agree. Three moments of the first run are drawn as a map from above (the floor of
// the graph, the soldier and the hero as squares) and checked against a map painted on the
// processor; the frames are saved.
#include "animmovectrl.h"
#include "camera.h"
#include "frame.h"
#include "framecheck.h"
#include "hbchunkstream.h"
#include "hbclock.h"
#include "hbresource.h"
#include "moveanimplayerstate.h"
#include "moveblendtables.h"
#include "moveskillhooks.h"
#include "navgraphwriter.h"
#include "pnjmove.h"
#include "raster.h"
#include "rdanim.h"
#include "rdanimmotor.h"
#include "rdanimset.h"
#include "scenaricmodule.h"
#include "scenaricmodule_fixture.h"
#include "script_fixture.h"
#include "skeletonwriter.h"
#include "skillids.h"
#include "soldier_fixture.h"
#include "soldiermap_fixture.h"
#include "staticanimplayerstate.h"
#include "tsanimactor.h"
#include "tsastarpathfinder.h"
#include "tsmotorskills.h"
#include "tssenses.h"
#include "tsskillregistry.h"
#include "uisupport.h"
#include "w2dimagesurface.h"
#include "w2dsurfacelist.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "walkermodel.h"
#include "watomicowner.h"
#include "weaponshoot.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace soldiermaptest
{
namespace soldierpatrol_test
{
namespace
{

namespace
{

constexpr int32_t kKind = 3;
constexpr float kDt = 0.05f;

// The map: world x -400..1000 left to right, z 700..-700 top to bottom, on a square frame.
constexpr uint32_t kSoldierColour = 0xFFD02020;
constexpr float kMarker = 60.0f; // world units

struct MapRect
{
    float x, y, width, height;
};

MapRect OnMap(float x0, float z0, float x1, float z1)
{
    return {(x0 + 400.0f) / 1400.0f, (700.0f - z1) / 1400.0f, (x1 - x0) / 1400.0f, (z1 - z0) / 1400.0f};
}

MapRect Marker(const Vector& at)
{
    return OnMap(at.x - kMarker / 2, at.z - kMarker / 2, at.x + kMarker / 2, at.z + kMarker / 2);
}

// The behaviour: patrol the two points; once the hero is seen, aim at him for a second and a half,
// then fire bursts of three while he stays in view.
constexpr const char* kBehaviour = R"(
import skills
PATROL = [vertex(560, 0, -300), vertex(560, 0, 300)]
trace = []
state = 'start'
leg = 0
aiming = 0

def behave(frame):
    global state, leg, aiming
    LoopSkill(soldier, PNJMOVE)
    status = GetSkillStatus(soldier)
    if state in ('start', 'walk') and skills.DoesActorSeesActor(soldier, hero):
        state = 'aim'
        aiming = 0
        trace.append((frame, 'sees the hero'))
        skills.PnjSetTarget(soldier, hero, 1.0)
        skills.PnjMAPSetState(soldier, 7)
    elif state == 'start' or (state == 'walk' and status & 2):
        if state == 'walk':
            leg = 1 - leg
        state = 'walk'
        skills.PnjSetMoveTarget(soldier, PATROL[leg], 0)
        skills.PnjMAPSetState(soldier, 87)
        trace.append((frame, 'walks to', leg))
    elif state == 'aim':
        aiming += 1
        if aiming == 30:
            state = 'fire'
            skills.PnjSAPRepeatState(soldier, 7, 3)
            trace.append((frame, 'fires'))
    if status & 8:
        trace.append((frame, 'error', GetSkillError(soldier)))
)";

class SoldierPatrol : public scenarictest::ScenaricTest
{
protected:
    using FakeActorPtr = scriptworldtest::FakeActor*;

    void SetUp() override
    {
        // The senses' skills functions join the module when scripting starts.
        TsSensesInstall(nullptr, TsSkillRegistry::Instance());
        ScenaricTest::SetUp();
        if (HasFatalFailure())
            return;
        mServices.Begin();
        // The floor east of the wall: x 100..900, z -600..600 in two rooms.
        mAStar = soldiertest::LoadRooms({{100, 600, 500, -600}, {500, 600, 900, -600}});
        ASSERT_NE(mAStar, nullptr);
        mServices.Use(mAStar, &mRing);
        AnimMoveCtrl::SetLevelGraph(mAStar);

        AnimSetFreeAll();
        const auto declare = [this](const char* id, const std::vector<uint8_t>& bytes)
        {
            const std::string path = std::string(id) + ".anm";
            FILE* file = std::fopen(path.c_str(), "wb");
            if (!file)
                return false;
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            HbResourceManager::Instance()->AddPath(id, path.c_str());
            mIds.push_back(id);
            return true;
        };
        ASSERT_TRUE(soldiertest::FileAnimationCells(
            kKind,
            {{"S_STILL_ANM", {0, 0, 0}, 1.0f}, {"S_WALK_ANM", {0, 0, 150}, 1.0f}, {"S_SHOT_ANM", {0, 0, 0}, 0.2f}},
            declare, mHeld));

        mTextures.SolidTexture("PNJ_MAP_FLOOR", 4, 4, kFloorColour);
        mTextures.SolidTexture("PNJ_MAP_SOLDIER", 4, 4, kSoldierColour);
        mTextures.SolidTexture("PNJ_MAP_HERO", 4, 4, kHeroColour);
        mCamera = soldiermaptest::CreateMapCamera(kMapSize);
        ASSERT_NE(mCamera, nullptr);
        ::Frame::SyncDirtyList();

        // The hero: a box the soldier's shots and sight stop on.
        mHero = Listed("hero", {-300, 0, 200}, HeroFamily, kOutside);
        const float box[6] = {20, 150, 20, -20, -50, -20};
        ASSERT_TRUE(soldiertest::GiveCollisionBox(mHero->mNode, box));
        mScene->GetRoot()->AttachChild(mHero->mNode);
        mHero->mVisibilityClass = 0;
        mHero->mPostureClass = 0;
        mHero->SetMaxHitPoints(100);
        mWorld->SetHero(mHero);
        PyDict_SetItemString(scripttest::MainDict(), "hero", mHero->GetScriptObject());
        ScenaricBindActor(mHero->GetScriptObject(), mHero);
        ASSERT_EQ(Exec("PNJMOVE = " + std::to_string(kMsPnjMoveId)), "");
    }
    void TearDown() override
    {
        soldiermaptest::DestroyMapCamera(mCamera);
        AnimMoveCtrl::SetLevelGraph(nullptr);
        mServices.End();
        if (mAStar)
            mAStar->Release();
        soldiertest::ReleaseAnimationCells(mHeld);
        for (const std::string& id : mIds)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        ScenaricTest::TearDown();
    }

    static void PlaceHero(FakeActorPtr hero, Vector at)
    {
        ::Frame* frame = hero->mNode->GetEngineFrame();
        ::Frame::SetIdentity(frame);
        ::Frame::Translate(frame, &at, kCombineReplace);
        ::Frame::SyncDirtyList();
    }

    /// The map of the moment drawn through 2D surfaces and read back, against the map painted
    /// here; "" when they agree. The frame is saved under the name.
    std::string DrawMap(const std::string& name, const Vector& soldier, const Vector& hero)
    {
        const struct
        {
            const char* texture;
            MapRect rect;
            uint32_t colour;
        } items[] = {{"PNJ_MAP_FLOOR", OnMap(100, -600, 900, 600), kFloorColour},
                     {"PNJ_MAP_SOLDIER", Marker(soldier), kSoldierColour},
                     {"PNJ_MAP_HERO", Marker(hero), kHeroColour}};
        W2dSurfaceList list(mCamera);
        uitest::Reference expected(kMapSize, kMapSize, kMapClear);
        for (int32_t layer = 0; layer < 3; ++layer)
        {
            const auto& item = items[layer];
            auto* surface = new W2dTranslucentSurface(item.texture, 0, item.rect.x, item.rect.y, item.rect.width,
                                                      item.rect.height, layer);
            list.Insert(surface);
            surface->SetOpacity(1.0f);
            expected.Fill(item.rect.x, item.rect.y, item.rect.width, item.rect.height, item.colour & 0xFFFFFF);
        }
        return soldiermaptest::CheckMap(name, list, expected, kMapClear);
    }

    /// A soldier and his behaviour from scratch, run for the frames; the trace of what the
    /// script decided and of every change of the soldier's two players. The map is drawn at
    /// the moments given. With a sight range the level script gives him that range whatever
    /// the angle; without one he sees without limit.
    std::string Run(int frames, int heroStepsOutAt, const std::vector<int>& maps = {}, float sight = -1.0f)
    {
        PlaceHero(mHero, {-300, 0, 200});
        mRing.mLaunches.clear();
        const std::vector<SkeletonProfileRow> profiles = {{"HIGH_PART", {"Upper_Torso", "Head"}}};
        W3dAnimObject* model = WalkerModel::Create(&profiles);
        EXPECT_NE(model, nullptr);
        auto* soldier = new soldiertest::FlatGroundActor();
        soldier->AddRef();
        soldier->SetModel(model);
        soldier->mFamily = HeroEnemyFamily;
        soldier->mEnemyFamily = HeroFamily;
        const float unlimited[5] = {-1, -1, -1, -1, -1};
        for (int32_t band = 0; band < 4; ++band)
            soldier->SetVisibilityDistances(band, 0, unlimited);
        const Vector start = {560, 0, -300};
        ::Frame::Translate(model->GetEngineFrame(), &start, kCombineReplace);
        ::Frame::SyncDirtyList();
        auto* gun = new WeaponShoot();
        gun->AddRef();
        gun->mMagazineSize = 30;
        gun->mMaxSpread = -1.0f;
        gun->SetAmmo(-1);
        for (int32_t anim = 0; anim < kAnimStateCount; ++anim)
        {
            gun->GetAnimation(anim)->SetAnimation(kKind, anim == 6 ? 1 : anim == 2 ? 2 : 0);
            gun->GetAnimation(anim)->SetEventFraction(0.5f);
        }
        soldier->SetWeapon(gun);
        gun->Release();

        EXPECT_EQ(Exec("class Soldier: pass\nsoldier = Soldier()"), "");
        soldier->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "soldier"));
        ScenaricBindActor(soldier->GetScriptObject(), soldier);
        mWorld->AddActor(soldier);
        if (sight >= 0.0f)
        {
            EXPECT_EQ(Exec("for band in range(4):\n    SetActorVisibilityDistance(soldier, band, 0, (" +
                           std::to_string(sight) + ",) * 5)"),
                      "");
        }
        EXPECT_EQ(Exec("NewAddSkill(soldier, PNJMOVE, None)"), "");
        EXPECT_EQ(Exec(kBehaviour), "");

        std::string trace;
        int32_t moveState = -1, staticState = -1;
        size_t launches = 0;
        float facingAtFirstShot = 0.0f;
        HbGameClock* clock = HbGameClock::Instance();
        for (int frame = 0; frame < frames; ++frame)
        {
            if (frame == heroStepsOutAt)
                PlaceHero(mHero, {760, 0, 250});
            clock->mGameTime += int64_t(double(kDt) * double(HbPerformanceFrequency()));
            clock->mStepSeconds = kDt;
            EXPECT_EQ(Exec("behave(" + std::to_string(frame) + ")"), "") << "frame " << frame;
            model->GetMotor().Update();
            ::Frame::SyncDirtyList();
            const int32_t m = soldier->GetMovePlayer()->GetCurrentStateIndex();
            const int32_t s = soldier->GetStaticPlayer()->GetCurrentStateIndex();
            if (m != moveState || s != staticState)
                trace += std::to_string(frame) + ": " + std::to_string(m) + "/" + std::to_string(s) + "\n";
            moveState = m;
            staticState = s;
            if (std::find(maps.begin(), maps.end(), frame) != maps.end())
            {
                EXPECT_EQ(DrawMap("scenario_soldier_patrol_" + std::to_string(frame),
                                  *soldier->GetNode()->GetWorldPosition(), *mHero->mNode->GetWorldPosition()),
                          "")
                    << "frame " << frame;
            }
            if (mRing.mLaunches.size() != launches)
            {
                trace += std::to_string(frame) + ": shot\n";
                if (launches == 0)
                {
                    const Vector* at = soldier->GetNode()->GetWorldPosition();
                    const Vector* hero = mHero->mNode->GetWorldPosition();
                    Vector to = {hero->x - at->x, 0.0f, hero->z - at->z};
                    const float length = std::sqrt(to.x * to.x + to.z * to.z);
                    const Vector forward = ::Frame::GetWorldMatrix(model->GetEngineFrame())->at;
                    facingAtFirstShot = (forward.x * to.x + forward.z * to.z) / length;
                }
                launches = mRing.mLaunches.size();
            }
        }
        trace += scripttest::Eval("trace");
        mFacingAtFirstShot = facingAtFirstShot;
        mShots = launches;
        mWorld->RemoveActor(soldier);
        soldier->ExitMotorSkills();
        soldier->Release();
        return trace;
    }

    TsAStarPathfinder* mAStar = nullptr;
    std::vector<std::string> mIds;
    std::vector<RdAnimation*> mHeld;
    soldiertest::LaunchRecorder mRing;
    soldiertest::SoldierServices mServices;
    uitest::Resources mTextures;
    Camera* mCamera = nullptr;
    FakeActorPtr mHero = nullptr;
    float mFacingAtFirstShot = 0.0f;
    size_t mShots = 0;
};

TEST_F(SoldierPatrol, HePatrolsSeesTheHeroTurnsAndFiresTheSameWayEachRun)
{
    // Maps while he patrols, when he has turned to the hero, and while he fires.
    const std::string first = Run(240, 110, {60, 135, 150});
    SCOPED_TRACE(first);
    // Two legs of the patrol before the hero shows himself.
    EXPECT_NE(first.find("(0, 'walks to', 0)"), std::string::npos);
    EXPECT_NE(first.find("'walks to', 1)"), std::string::npos);
    EXPECT_NE(first.find("(110, 'sees the hero')"), std::string::npos);
    EXPECT_NE(first.find("(140, 'fires')"), std::string::npos);
    EXPECT_EQ(first.find("'error'"), std::string::npos);
    // The walk states, then the aim and the shots of the upper body.
    EXPECT_NE(first.find(": 87/"), std::string::npos);
    EXPECT_NE(first.find(": 11/"), std::string::npos);
    EXPECT_NE(first.find(": 7/7"), std::string::npos);
    EXPECT_GE(mShots, 3u);
    EXPECT_GT(mFacingAtFirstShot, 0.99f) << "he turned to the hero before firing";

    const std::string second = Run(240, 110);
    EXPECT_EQ(second, first);
}

TEST_F(SoldierPatrol, WithTheLevelsSightRangeHeSeesTheHeroWithinItAndNotBeyond)
{
    // The hero steps out a few hundred units from the patrol's line.
    const struct
    {
        float sight;
        bool sees;
    } cases[] = {{1000.0f, true}, {150.0f, false}};
    for (const auto& c : cases)
    {
        const std::string trace = Run(120, 110, {}, c.sight);
        SCOPED_TRACE(trace);
        EXPECT_EQ(trace.find("(110, 'sees the hero')") != std::string::npos, c.sees) << "sight " << c.sight;
        EXPECT_EQ(trace.find("'error'"), std::string::npos);
    }
}

} // namespace

} // namespace
} // namespace soldierpatrol_test
} // namespace soldiermaptest
