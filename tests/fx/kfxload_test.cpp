// Effect scripts read into emitter classes: the sixty script names, blocks in file order,
// stray tokens skipped, the first bad block ending the script, missing resources and files,
// scripts inside a pack archive, and the loaded effect playing (an end time of 0 never ending it).
#include "fx_fixture.h"
#include "renderer_fixture.h"

#include "camera.h"
#include "frame.h"
#include "fx3dtype.h"
#include "fxcontext.h"
#include "fxservices.h"
#include "hbclock.h"
#include "hbfile.h"
#include "hbpack.h"
#include "hbresource.h"
#include "kemitter.h"
#include "kfxmanager.h"
#include "kfxmanagerimp.h"
#include "kparticle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Each test gets its own manager, a temporary directory for script files and a list of the
// resource ids it declared. A test writes a script, declares its path under an id, and the manager
// finds the file through that id. The resource manager and the pack set are shared by the whole
// process, so whatever a test adds there is taken out again in TearDown.
class LoadTest : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can count on
        // a running engine.
        ASSERT_NE(Started(), nullptr);
        KfxSetSharedSeed(1);
    }
    void TearDown() override
    {
        // The manager is emptied here and not left to its destructor: as a member of the fixture
        // it is destroyed only after RendererTest::TearDown has run.
        mManager.Shutdown();
        for (const std::string& id : mDeclared)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        HbPackSet* set = HbPackSet::Instance();
        // Unmount is called without a name until the count is zero, so the loop relies on each
        // such call taking one pack off. It also clears up after a test that stopped at a failed
        // ASSERT.
        while (set->GetMountedCount() > 0)
            set->Unmount(nullptr);
        set->SetEnabled(0);
        set->SetDiskFallback(0);
        RendererTest::TearDown();
    }

    void Declare(const std::string& id, const std::string& path)
    {
        HbResourceManager::Instance()->AddPath(id.c_str(), path.c_str());
        // The id is recorded on each call, even when it was declared before. Tests that call Load
        // in a loop with the default id therefore make TearDown remove the same id several times.
        mDeclared.push_back(id);
    }
    /// Script text in a file declared under the id; the definition's classes after loading.
    KfxDefinition* Load(const std::string& text, const std::string& id = "FX_TEST_SCR")
    {
        // The file is named after the id, so a second Load with the same id overwrites the earlier
        // script.
        const std::string path = mDir / (id + ".txt");
        hbtest::WriteBytes(path, text);
        Declare(id, path);
        // The order matters: the slot has to exist before it is given a script name, and it needs
        // the name before LoadAll runs.
        mManager.SetDefinitionCount(1);
        mManager.LoadDefinition(0, id.c_str());
        mManager.LoadAll();
        // The definition stays the manager's. Callers don't delete it, and must not use the
        // pointer after a Shutdown.
        return mManager.GetDefinition(0);
    }

    hbtest::TempDir mDir;
    KfxManagerImp mManager;
    std::vector<std::string> mDeclared;
};

TEST(EffectScripts, SixtySlotsCarryTheirScriptNames)
{
    // The samples are mostly the two ends of a run of names, so one name inserted or dropped shows
    // up as a shift: SIGNALETIC 1 to 15 fill slots 19 to 33. Numbers of one kind need not be
    // adjacent: IMPACT 1 to 5 fill 44 to 48, but 6 sits in 54 and 7 in 58.
    const std::vector<std::pair<int32_t, const char*>> cases = {
        {0, "FX_KI_EXPLOSION_1_SCR"},   {4, "FX_KI_EXPLOSION_5_SCR"},  {5, "FX_KI_FIRE_1_SCR"},
        {14, "FX_KI_SMOKE_5_SCR"},      {15, "FX_KI_LUCIOLE_1_SCR"},   {18, "FX_KI_RAIN_2_SCR"},
        {19, "FX_KI_SIGNALETIC_1_SCR"}, {33, "FX_KI_SIGNALETIC_15_SCR"}, {34, "FX_KI_SHOOT_1_SCR"},
        {43, "FX_KI_SHOOT_10_SCR"},     {44, "FX_KI_IMPACT_1_SCR"},    {48, "FX_KI_IMPACT_5_SCR"},
        {49, "FX_KI_BLOOD_1_SCR"},      {53, "FX_KI_BLOOD_5_SCR"},     {54, "FX_KI_IMPACT_6_SCR"},
        {55, "FX_KI_FOOT_1_SCR"},       {57, "FX_KI_FOOT_3_SCR"},      {58, "FX_KI_IMPACT_7_SCR"},
        {59, "FX_KI_EXPLOSION_6_SCR"},
    };
    FxLoadEffectScripts();
    KfxManagerImp& manager = KfxManagerImp::Instance();
    ASSERT_EQ(manager.GetDefinitionCount(), 60);
    for (const auto& [slot, name] : cases)
    {
        ASSERT_NE(manager.GetDefinition(slot), nullptr);
        EXPECT_EQ(manager.GetDefinition(slot)->mName, name) << slot;
    }
    // Valid slots are 0 to 59, so 60 is the first index past the end and gets null.
    EXPECT_EQ(FxEffectScriptName(60), nullptr);
    // This test has no fixture and works on the shared manager, so it empties it by hand for the
    // tests that follow.
    manager.Shutdown();
}

TEST_F(LoadTest, BlocksInOrderStrayWordsSkippedBadBlockEndsTheScript)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<int32_t> priorities;
    };
    // The length of priorities is also the expected class count. In the bad second block, Priority
    // 5 is read before the unknown word, yet no class comes of it. The third block is not reached
    // either, so only 3 is left.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"comments only", "# nothing\n", {}},
        {"two blocks and a stray word", "{ Priority 3 }\nstray\n{ Priority 5 }\n", {3, 5}},
        {"bad second block", "{ Priority 3 }\n{ Priority 5 Nonsense 1 }\n{ Priority 7 }\n", {3}},
        {"unclosed last block", "{ Priority 2 }\n{ Priority 4\n", {2}},
    };
    for (const Case& c : cases)
    {
        // All cases load into slot 0 under the same id. Going from two classes to one in the next
        // case also shows that a new load replaces the old classes and does not add to them.
        KfxDefinition* def = Load(c.text);
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(def->GetClassCount(), int32_t(c.priorities.size())) << c.what;
        for (size_t i = 0; i < c.priorities.size(); ++i)
        {
            EXPECT_EQ(def->GetClass(int32_t(i))->mPriority, c.priorities[i]) << c.what;
            // A render list on each class shows that LoadAll assigns the lists too, with no
            // separate call.
            EXPECT_NE(def->GetClass(int32_t(i))->mPool.mRenderList, nullptr) << c.what;
        }
    }
}

TEST_F(LoadTest, ForceUpdateAndPreAllocReachTheClass)
{
    KfxDefinition* def = Load("{ PreAlloc 3 ForceUpdate TRUE Group BEFORECHARACTER Priority 2 }\n{ GhostMode TRUE }\n");
    ASSERT_EQ(def->GetClassCount(), 2);
    EXPECT_EQ(def->GetClass(0)->mForceUpdate, 1);
    EXPECT_EQ(def->GetClass(0)->mPool.mPreallocCount, 3);
    // BEFORECHARACTER lists are numbered by the priority itself, so priority 2 means list 2.
    EXPECT_EQ(def->GetClass(0)->mPool.mRenderList, mManager.GetList(2));
    EXPECT_EQ(def->GetClass(1)->mForceUpdate, 1) << "a ghost is always updated";
    EXPECT_EQ(def->GetClass(1)->mPool.mPreallocCount, 0);
}

TEST_F(LoadTest, AReadErrorEndsTheScriptAsItsEndDoes)
{
    // Every read of the script fails without reaching the end, as a pack entry whose place
    // cannot be reached: the load stops instead of waiting for an end that never comes.
    HbFileAfterOpenHook = [](HbFile* file, const char*)
    {
        // A stream opened only for writing fails each read with an error and never sets the
        // end-of-file flag, so a loop that waits for feof alone would not finish. The original
        // stream is closed first, and the file object keeps a valid one to close later.
        std::fclose(file->crt);
        file->crt = std::fopen("/dev/null", "w");
    };
    // If the load does loop for ever, SIGALRM ends the process after 30 seconds, so the run cannot
    // hang. alarm(0) cancels this as soon as Load returns.
    alarm(30);
    KfxDefinition* def = Load("{ Priority 3 }\n");
    alarm(0);
    // The hook is global. It is cleared before the assertions because a failed ASSERT returns at
    // once and would leave it set for later tests.
    HbFileAfterOpenHook = nullptr;
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetClassCount(), 0);
}

TEST_F(LoadTest, MissingResourceOrFileGivesNoClasses)
{
    // The two slots fail at different steps: the first id has no path at all, the second has a
    // path to a file that does not exist. Both must still give a definition, only an empty one.
    mManager.SetDefinitionCount(2);
    mManager.LoadDefinition(0, "FX_UNDECLARED_SCR");
    Declare("FX_NOFILE_SCR", mDir / "absent.txt");
    mManager.LoadDefinition(1, "FX_NOFILE_SCR");
    mManager.LoadAll();
    EXPECT_EQ(mManager.GetDefinition(0)->GetClassCount(), 0);
    EXPECT_EQ(mManager.GetDefinition(1)->GetClassCount(), 0);
    FxContext context;
    EXPECT_EQ(mManager.PlayOneShot(0, &context), 1) << "an effect without classes plays nothing";
}

TEST_F(LoadTest, ScriptsLoadFromAPackAndPlay)
{
    const std::string pack = mDir / "fx.pak";
    // The entry name in the pack and the path declared for the id are the same string, backslash
    // included.
    ASSERT_TRUE(hbtest::WritePack(pack, {{"fx\\impact.txt", "{ Priority 1 }\n{ Group BEFORECHARACTER }\n"}}));
    HbPackSet* set = HbPackSet::Instance();
    set->SetEnabled(1);
    ASSERT_EQ(set->Mount(pack.c_str()), 1);
    Declare("FX_KI_IMPACT_1_SCR", "fx\\impact.txt");
    mManager.SetDefinitionCount(1);
    mManager.LoadDefinition(0, "FX_KI_IMPACT_1_SCR");
    mManager.LoadAll();
    KfxDefinition* def = mManager.GetDefinition(0);
    ASSERT_EQ(def->GetClassCount(), 2);
    FxContext context;
    ASSERT_EQ(mManager.PlayOneShot(0, &context), 1);
    // A block without Group goes to the lists from 10 up, so Priority 1 gives list 11.
    // BEFORECHARACTER without a Priority uses 0 and gives list 0.
    EXPECT_EQ(mManager.GetList(11)->Count(), 1);
    EXPECT_EQ(mManager.GetList(0)->Count(), 1);
}

// A script's EndTime of 0 never ends the effect: through the frames its tank is empty (between
// sparse emissions, before a late start, out of view) it stays, one-shot or bound, and emits
// again. One with a real end goes once past it with its last particle dead.
TEST_F(LoadTest, AnEffectWrittenToEndAtTimeZeroPlaysOnThroughFramesWithoutParticles)
{
    struct Case
    {
        const char* what;
        const char* block;
        bool outOfView;
        bool ends;
    };
    // With one particle living 0.1 s and a gap of 0.5 s, the tank is empty for about 0.4 s of each
    // cycle. That is the state in which an effect could be taken for finished.
    const Case cases[] = {
        {"sparse", "{ MaxPrt 1 PrtLife 0.1 EndTime 0 SECTION EMT { GAP { V 0.5 } } }", false, false},
        {"late and sparse", "{ MaxPrt 1 PrtLife 0.1 StartTime 0.5 EndTime 0 SECTION EMT { GAP { V 0.3 } } }", false,
         false},
        {"sparse out of view", "{ MaxPrt 1 PrtLife 0.1 EndTime 0 SECTION EMT { GAP { V 0.5 } } }", true, false},
        {"late and sparse out of view",
         "{ MaxPrt 1 PrtLife 0.1 StartTime 0.5 EndTime 0 SECTION EMT { GAP { V 0.3 } } }", true, false},
        {"ending at 0.3", "{ MaxPrt 1 PrtLife 0.1 EndTime 0.3 SECTION EMT { GAP { V 0.5 } } }", false, true},
    };
    // The camera looks down +Z; beyond its far plane an emitter is out of view once its first
    // particles gave it a bound.
    Camera* camera = Camera::Create();
    Frame* cameraFrame = Frame::Create();
    FrameObject::SetFrame(&camera->object, cameraFrame);
    // Brings the new frame's matrices up to date before the camera is used for the view test.
    Frame::SyncDirtyList();
    HbGameClock* clock = HbGameClock::Instance();
    // UpdateAll takes no time step as an argument. The test fixes the step on the shared clock and
    // puts the old value back at the end.
    const float previousStep = clock->mStepSeconds;
    clock->mStepSeconds = 1.0f / 60.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KfxDefinition* def = Load(c.block);
        ASSERT_EQ(def->GetClassCount(), 1);
        mManager.SetCamera(camera);
        FxContext context;
        context.position[2] = c.outOfView ? 5000.0f : 5.0f;
        ASSERT_EQ(mManager.PlayOneShot(0, &context), 1);
        auto* bound = new KFX();
        ASSERT_EQ(mManager.BindDefinition(bound, 0, &context), 1);
        bound->Start();
        KfxRenderList* list = def->GetClass(0)->mPool.mRenderList;
        ASSERT_EQ(list->Count(), 2);
        // New emitters go in at the front of the list. The bound one was started last and comes
        // first, so the one-shot is the second node.
        KEmitter* oneShot = KEmitter::FromNode(list->head.next->next);
        // Frames are counted from 1, so 0 in goneAt and finishedAt means that it has not happened.
        int32_t emptyFrames = 0, emissions = 0, goneAt = 0, finishedAt = 0;
        bool wasEmpty = true;
        // 1.55 s at the real frame step.
        for (int32_t frame = 1; frame <= 93; ++frame)
        {
            mManager.UpdateAll();
            if (!goneAt && list->Count() < 2)
                goneAt = frame;
            if (!finishedAt && bound->IsFinished())
                finishedAt = frame;
            // Once the one-shot has left its list it may have been recycled or deleted, so its
            // pointer is not read again. The loop still runs on to see the bound object finish.
            if (goneAt)
                continue;
            emptyFrames += oneShot->IsEmpty();
            // Counts changes from empty to not empty, so a particle that lives for several frames
            // counts once. wasEmpty starts as true so that the first emission counts as well.
            emissions += wasEmpty && !oneShot->IsEmpty();
            wasEmpty = oneShot->IsEmpty();
        }
        if (c.ends)
        {
            // At 60 frames a second the end time of 0.3 s is frame 18. A last particle of 0.1 s
            // adds 6 frames, which makes 24 and stays under the limit of 30.
            EXPECT_GT(goneAt, 18) << "went before its end";
            EXPECT_LE(goneAt, 30) << "its end and its last particle's death passed";
            EXPECT_GT(finishedAt, 0);
        }
        else
        {
            EXPECT_EQ(goneAt, 0) << "the one-shot left its list at that frame";
            EXPECT_EQ(finishedAt, 0) << "the bound one finished at that frame";
            EXPECT_GE(emptyFrames, 30) << "no frame without particles";
            EXPECT_GE(emissions, 3) << "it did not emit again";
        }
        // The manager lets go of the camera here, as the camera is destroyed after the loop. The
        // lists are emptied before the bound object and the definitions go.
        mManager.SetCamera(nullptr);
        mManager.ResetRenderLists();
        delete bound;
        mManager.Shutdown();
    }
    clock->mStepSeconds = previousStep;
    Camera::Destroy(camera);
    Frame::Destroy(cameraFrame);
}
} // namespace

namespace
{
TEST_F(LoadTest, StartUpLoadsTheScriptsBuildsTheClassesAndFillsTheDebrisTypes)
{
    const std::string path = mDir / "impact6.txt";
    hbtest::WriteBytes(path, "{ Priority 4 }\n");
    Declare("FX_KI_IMPACT_6_SCR", path);
    *Fx3dGetType(kFx3dTypeBox) = Fx3dType{};
    // This one call installs the shared manager, loads the scripts and fills the type records. The
    // script has to be declared before it, and the box record was blanked so that its 6 pieces can
    // only come from this call.
    Fx3dInitTypeRecords();
    KfxManagerImp& manager = KfxManagerImp::Instance();
    EXPECT_EQ(KfxManager::GetBackend(), &manager);
    ASSERT_EQ(manager.GetDefinitionCount(), kFxEffectCount);
    ASSERT_EQ(manager.GetDefinition(54)->GetClassCount(), 1);
    EXPECT_EQ(manager.GetDefinition(54)->GetClass(0)->mPool.mRenderList, manager.GetList(14));
    // Only the script of slot 54 was declared. Its neighbour still has a definition, but one
    // without classes.
    EXPECT_EQ(manager.GetDefinition(53)->GetClassCount(), 0);
    EXPECT_EQ(Fx3dGetType(kFx3dTypeBox)->pieces, 6);
    // A null context is accepted, and the effect still reaches its list.
    EXPECT_EQ(FxPlayOneShot(54, nullptr), 1);
    EXPECT_EQ(manager.GetList(14)->Count(), 1);

    FxServicesShutdown();
    EXPECT_EQ(KfxManager::GetBackend(), nullptr);
    EXPECT_EQ(manager.GetDefinition(54), nullptr) << "every definition deleted";
    EXPECT_EQ(FxPlayOneShot(54, nullptr), 0) << "nothing installed";
}
} // namespace
