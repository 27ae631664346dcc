// The effect manager and effect objects: render lists by group and priority, one-shot plays
// newest first, the update that recycles or deletes finished one-shots and keeps owned ones,
// the KFX lifecycle, group drawing with its state cache, and the clean-ups.
#include "fx_fixture.h"
#include "renderer_fixture.h"

#include "clump.h"
#include "device.h"
#include "engine.h"
#include "frame.h"
#include "hbmemory.h"
#include "hbmemoryhook.h"
#include "kemitter.h"
#include "kfxmanagerimp.h"
#include "kparticle.h"
#include "newcount.h"
#include "prtstd.h"
#include "prtstdemitter.h"
#include "w3dframe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{
using fxtest::ParseBody;

// A fixed step passed to UpdateAllBy, so these tests don't depend on the game clock. 20 updates
// make a third of a second.
constexpr float kDt = 1.0f / 60.0f;

int32_t gStateCalls = 0;
DeviceSetRenderState gRealSetState = nullptr;
// Stands in for the device's state function, which is a plain function pointer, so the counter and
// the real function are globals. Only the Z-test state is counted: it serves as the mark for one
// full setting of an emitter's states. Each call is passed on, so drawing still works.
int32_t CountSetState(int32_t state, intptr_t value)
{
    if (state == kRenderStateZTest)
        ++gStateCalls;
    return gRealSetState ? gRealSetState(state, value) : 1;
}

// Effects are built in memory here: script bodies are parsed, made into classes and added to a
// definition by hand, without files or resource ids. The fixture's manager is not installed as the
// backend, so the static KfxManager calls do nothing until a test installs it.
class ManagerTest : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Started(), nullptr);
        KfxSetSharedSeed(1);
        mManager.SetDefinitionCount(4);
    }
    void TearDown() override
    {
        // The installed backend is a static pointer. It is cleared first, as it would otherwise
        // outlive the manager it points to.
        KfxManager::Install(nullptr);
        mManager.Shutdown();
        RendererTest::TearDown();
    }

    /// Definition slot with one class per body, lists assigned.
    KfxDefinition* Effect(int32_t slot, const std::vector<std::string>& bodies, int32_t prealloc = 0)
    {
        // The id has no file behind it. The call still returns 1 and leaves an empty definition,
        // to which the classes are added below.
        EXPECT_EQ(mManager.LoadDefinition(slot, ("FX_" + std::to_string(slot)).c_str()), 1);
        KfxDefinition* def = mManager.GetDefinition(slot);
        for (const std::string& body : bodies)
        {
            auto parsed = ParseBody(body);
            EXPECT_EQ(parsed.result, 1) << parsed.report;
            auto* c = new KEmitterClass();
            EXPECT_TRUE(c->Build(*parsed.def));
            // The count also limits how many finished instances the pool keeps. With 1, two
            // finished one-shots leave one in the free list and the other is deleted.
            c->mPool.mPreallocCount = prealloc;
            // From here on the class belongs to the definition, and the tests never delete it.
            def->AddClass(c);
        }
        // LoadAll is not used here, so the added classes get their render lists from this call.
        mManager.AssignRenderLists();
        return def;
    }

    // An emitter is linked while it plays, so the sum over all lists is the number of playing
    // instances, one-shot and owned together.
    int32_t Linked()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < KfxManagerImp::kListCount; ++i)
            n += mManager.GetList(i)->Count();
        return n;
    }

    KfxManagerImp mManager;
    FxContext mContext;
};

TEST_F(ManagerTest, OneShotsByGroupAndPriorityNewestFirst)
{
    KfxDefinition* def = Effect(0, {"Group BEFORECHARACTER Priority 3", "Group AFTERCHARACTER Priority 4"});
    // The group gives the first list and the priority is added to it: BEFORECHARACTER starts at 0,
    // so 0 + 3 is list 3. AFTERCHARACTER starts at 10, so 10 + 4 is list 14.
    EXPECT_EQ(def->GetClass(0)->mPool.mRenderList, mManager.GetList(3));
    EXPECT_EQ(def->GetClass(1)->mPool.mRenderList, mManager.GetList(14));

    ASSERT_EQ(mManager.PlayOneShot(0, &mContext), 1);
    KfxListNode* first = mManager.GetList(3)->head.next;
    ASSERT_EQ(mManager.PlayOneShot(0, &mContext), 1);
    EXPECT_EQ(mManager.GetList(3)->Count(), 2);
    EXPECT_EQ(mManager.GetList(14)->Count(), 2);
    EXPECT_EQ(mManager.GetList(3)->head.next->next, first) << "the later set first";
    EXPECT_EQ(Linked(), 4);

    // Slots without a definition and indices outside the slots play nothing.
    for (int32_t index : {1, -1, 4, 60})
        EXPECT_EQ(mManager.PlayOneShot(index, &mContext), 0) << index;
    KFX* x = new KFX();
    // A failed bind leaves the object without emitters, so it can be bound again further down.
    EXPECT_EQ(mManager.BindDefinition(x, 60, &mContext), 0);
    EXPECT_EQ(x->GetEmitterCount(), 0);

    // The contract forwards to the installed manager only.
    EXPECT_EQ(KfxManager::PlayOneShot(0, &mContext), 0);
    KfxManager::Install(&mManager);
    EXPECT_EQ(KfxManager::PlayOneShot(0, &mContext), 1);
    EXPECT_EQ(KfxManager::BindDefinition(x, 0, &mContext), 1);
    EXPECT_EQ(x->GetEmitterCount(), 2);
    // The forwarded one-shot adds two to the four already linked. The bind adds two emitters to
    // the object but links none, as it was not started.
    EXPECT_EQ(Linked(), 6);

    // No camera was set, so null is already the current one and 0 reports that nothing changed.
    EXPECT_EQ(mManager.ChangeCamera(nullptr), 0) << "the camera it has";
    delete x;
}

// A one-shot has no holder to take it down: it keeps nothing of the caller's. A bound
// object's instances follow its frame.
TEST_F(ManagerTest, AOneShotPlaysInTheWorldWhereABoundObjectHangsUnderItsFrame)
{
    Effect(0, {"Priority 1"});
    W3dFrame* owner = W3dFrame::Create();
    owner->AddRef();
    const Vector at = {100, 0, 0};
    owner->SetWorldPosition(&at);
    // This array lives on the test's stack. A one-shot that kept its address could read it after
    // the caller is gone, so mFollowed must be null.
    const float followed[3] = {7, 8, 9};
    mContext.position[2] = 50;
    mContext.frame.Set(owner->GetEngineFrame(), owner);
    mContext.followed = followed;
    ASSERT_EQ(mManager.PlayOneShot(0, &mContext), 1);
    auto* shot = static_cast<KEmitterStd*>(KEmitter::FromNode(mManager.GetList(11)->head.next));
    KFX* bound = new KFX();
    ASSERT_EQ(mManager.BindDefinition(bound, 0, &mContext), 1);
    // The position in the context is local to the parent frame. With z = 50 and the owner at x =
    // 100, the bound emitter ends up at (100, 0, 50) in the world, while the one-shot, without a
    // parent, is at (0, 0, 50).
    struct Case
    {
        const char* name;
        KEmitterStd* e;
        Frame* parent;
        const float* followed;
        float x;
    } cases[] = {{"one-shot", shot, nullptr, nullptr, 0.0f},
                 {"bound", bound->GetEmitter(0), owner->GetEngineFrame(), nullptr, 100.0f}};
    // World matrices are worked out late. Without this call the checks below would read the values
    // from before the frames were moved and linked.
    Frame::SyncDirtyList();
    for (const Case& c : cases)
    {
        Frame* frame = c.e->mAtomic->object.frame;
        EXPECT_EQ(frame->parent, c.parent) << c.name;
        EXPECT_EQ(c.e->mFollowed, c.followed) << c.name;
        EXPECT_FLOAT_EQ(Frame::GetWorldMatrix(frame)->pos.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(Frame::GetWorldMatrix(frame)->pos.z, 50.0f) << c.name;
    }
    // The bound object's frame hangs under the owner's, so the object goes before the owner is
    // released.
    delete bound;
    owner->Release();
    mManager.UpdateAllBy(kDt);
    EXPECT_EQ(mManager.GetList(11)->Count(), 1) << "the one-shot plays on without the owner";
}

TEST_F(ManagerTest, AClassWithoutInstancesIsSkipped)
{
    KfxDefinition* def = Effect(0, {"Priority 1", "Priority 2"});
    // No tank can be made for it: its pool answers null.
    PrtStdEmitter::GetStandard(def->GetClass(0)->mPrototypeEmitter)->maxParticles = 0;
    // The play still counts as done when one of its classes gives no instance: list 11 stays
    // empty, and the second class plays in list 12.
    EXPECT_EQ(mManager.PlayOneShot(0, &mContext), 1);
    EXPECT_EQ(mManager.GetList(11)->Count(), 0);
    EXPECT_EQ(mManager.GetList(12)->Count(), 1);
    KFX* x = new KFX();
    EXPECT_EQ(mManager.BindDefinition(x, 0, &mContext), 1);
    EXPECT_EQ(x->GetEmitterCount(), 1);
    delete x;
}

TEST_F(ManagerTest, UpdateRecyclesDeletesAndKeepsOwned)
{
    // An end at 0.05 s and a life of 0.02 s mean that all is over after about 5 frames, far fewer
    // than the 20 updates below.
    KfxDefinition* def = Effect(0, {"EndTime 0.05 PrtLife 0.02"}, 1);
    KEmitterPool& pool = def->GetClass(0)->mPool;
    mManager.PlayOneShot(0, &mContext);
    mManager.PlayOneShot(0, &mContext);
    KFX* x = new KFX();
    mManager.BindDefinition(x, 0, &mContext);
    EXPECT_EQ(x->IsFinished(), 1) << "not started";
    EXPECT_EQ(x->Start(), 1);
    EXPECT_EQ(x->IsFinished(), 0);
    EXPECT_EQ(pool.mLiveCount, 3);

    for (int32_t i = 0; i < 20; ++i)
        mManager.UpdateAllBy(kDt);
    EXPECT_EQ(Linked(), 0);
    // Three instances were live. Both one-shots leave the live count when they finish, but the
    // free list has room for one only. The owned one stays live, which gives 1 free and 1 live.
    EXPECT_EQ(pool.mFree.GetCount(), 1) << "one recycled, the other deleted";
    EXPECT_EQ(pool.mLiveCount, 1);
    EXPECT_EQ(x->GetEmitterCount(), 1) << "the owned one stays with its object";
    EXPECT_EQ(x->IsFinished(), 1);

    // A recycled instance starts over; a restarted owned one runs again.
    mManager.PlayOneShot(0, &mContext);
    // The play took the instance waiting in the free list and did not make a new one.
    EXPECT_EQ(pool.mFree.GetCount(), 0);
    x->Start();
    EXPECT_EQ(x->IsFinished(), 0);
    mManager.UpdateAllBy(kDt);
    // Both are past their end time from the first run. A particle after a single update shows that
    // Start set the emitter back to its beginning.
    EXPECT_EQ(x->GetEmitter(0)->mEmitter->activeCount, 1);
    EXPECT_EQ(Linked(), 2);
    delete x;
    EXPECT_EQ(Linked(), 1) << "a deleted object's emitters leave their lists";
}

TEST_F(ManagerTest, EffectObjectBindsStartsStops)
{
    Effect(0, {"", ""});
    Effect(1, {""});
    KFX* x = new KFX();
    ASSERT_EQ(mManager.BindDefinition(x, 0, &mContext), 1);
    EXPECT_EQ(x->GetEmitterCount(), 2);
    EXPECT_EQ(x->mBound, 1);
    EXPECT_EQ(Linked(), 0) << "a bind does not start";
    mManager.BindDefinition(x, 0, &mContext);
    EXPECT_EQ(x->GetEmitterCount(), 2) << "the same definition again restarts, it does not add";
    mManager.BindDefinition(x, 1, &mContext);
    EXPECT_EQ(x->GetEmitterCount(), 3) << "another definition adds";
    // Start and Stop return the number of emitters they acted on.
    EXPECT_EQ(x->Start(), 3);
    EXPECT_EQ(Linked(), 3);
    mManager.UpdateAllBy(kDt);
    EXPECT_EQ(x->IsFinished(), 0);
    EXPECT_EQ(x->Stop(), 3);
    EXPECT_EQ(Linked(), 0);
    EXPECT_EQ(x->IsFinished(), 1);
    // Stop does more than unlink: it empties the tanks as well. The emitters stay with the object
    // until Unbind gives them up.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(x->GetEmitter(i)->IsEmpty(), 1);
    x->Unbind();
    EXPECT_EQ(x->GetEmitterCount(), 0);
    EXPECT_EQ(x->mBound, 0);
    EXPECT_EQ(x->IsFinished(), 1);
    EXPECT_EQ(x->GetClassDesc()->GetParent(), &HbRoot::sClassDesc);
    delete x;
}

TEST_F(ManagerTest, ReboundObjectIsReachedWhenItsSecondDefinitionGoes)
{
    Effect(0, {""});
    Effect(1, {"", ""});
    KFX* x = new KFX();
    mManager.BindDefinition(x, 0, &mContext);
    mManager.BindDefinition(x, 1, &mContext);
    x->Start();
    mManager.PlayOneShot(1, &mContext);
    EXPECT_EQ(x->GetEmitterCount(), 3);
    // The object started three emitters, one from the first effect and two from the second. The
    // one-shot of the second adds two more.
    EXPECT_EQ(Linked(), 5);
    // The object sits in the first definition's list; replacing the second deletes classes
    // it holds instances of.
    mManager.LoadDefinition(1, "FX_OTHER");
    // All emitters go, even the one from the first definition, which was not replaced. The object
    // is left unbound as a whole, not with part of its effect.
    EXPECT_EQ(x->GetEmitterCount(), 0);
    EXPECT_EQ(Linked(), 0);
    // Starting the emptied object and updating must do nothing. A pointer left over from the
    // deleted classes would be followed here.
    x->Start();
    mManager.UpdateAllBy(kDt);
    mManager.BindDefinition(x, 0, &mContext);
    EXPECT_EQ(x->GetEmitterCount(), 1);
    delete x;
}

TEST_F(ManagerTest, GroupsDrawWithAClearedStateCache)
{
    Effect(0, {"Group BEFORECHARACTER", "Group AFTERCHARACTER"});
    mManager.PlayOneShot(0, &mContext);
    mManager.PlayOneShot(0, &mContext);
    // One update gives the emitters particles, so there is something to draw.
    mManager.UpdateAllBy(kDt);
    Engine* engine = Engine::Current();
    gRealSetState = engine->device.setRenderState;
    // The device table belongs to the engine, so the real function is kept and put back at the end
    // of the test.
    engine->device.setRenderState = CountSetState;
    gStateCalls = 0;
    mManager.RenderGroup(2);
    EXPECT_EQ(gStateCalls, 1) << "two instances of one class: states once";
    mManager.RenderGroup(2);
    EXPECT_EQ(gStateCalls, 2) << "each group starts with a cleared cache";
    mManager.RenderGroup(3);
    EXPECT_EQ(gStateCalls, 2) << "kind 3 draws nothing";
    // A direct Render uses the cache as it finds it. If RenderGroup(3) had left the cache alone,
    // the states would count as already set and the number would stay at 2.
    KEmitter::FromNode(mManager.GetList(10)->head.next)->Render();
    EXPECT_EQ(gStateCalls, 3) << "but clears the cache";
    mManager.RenderGroup(1);
    EXPECT_EQ(gStateCalls, 4);
    engine->device.setRenderState = gRealSetState;
}

TEST_F(ManagerTest, ResetsLeaveNothingLinked)
{
    KfxDefinition* def = Effect(0, {"Priority 2", "Group BEFORECHARACTER"}, 2);
    mManager.Prealloc();
    EXPECT_EQ(def->GetClass(0)->mPool.mFree.GetCount(), 2);
    KFX* x = new KFX();
    mManager.BindDefinition(x, 0, &mContext);
    x->Start();
    mManager.PlayOneShot(0, &mContext);
    mManager.PlayOneShot(0, &mContext);
    mManager.PlayOneShot(0, &mContext);
    mManager.UpdateAllBy(kDt);
    // Three one-shots of two classes make six instances, and the started object adds its two.
    EXPECT_EQ(Linked(), 8);

    mManager.ResetRenderLists();
    EXPECT_EQ(Linked(), 0);
    EXPECT_EQ(x->GetEmitterCount(), 2) << "owned instances are only unlinked";
    // Three one-shots of this class come back, but its pool keeps two, so the third is deleted.
    EXPECT_EQ(def->GetClass(0)->mPool.mFree.GetCount(), 2) << "one-shots back in their pools, the rest deleted";

    // Goes further than ResetRenderLists: it empties the pools' free lists and takes the instances
    // away from the objects that own them. The classes stay, so the effect can be played and bound
    // again below.
    mManager.ForEachEmitterReset();
    EXPECT_EQ(def->GetClass(0)->mPool.mFree.GetCount(), 0);
    EXPECT_EQ(x->GetEmitterCount(), 0);

    mManager.PlayOneShot(0, &mContext);
    mManager.BindDefinition(x, 0, &mContext);
    x->Start();
    // The object is still bound and running. Shutdown has to clear its emitters and its definition
    // pointer, because it is deleted only after the definitions are gone.
    mManager.Shutdown();
    EXPECT_EQ(Linked(), 0);
    EXPECT_EQ(mManager.GetDefinition(0), nullptr);
    EXPECT_EQ(x->GetEmitterCount(), 0);
    EXPECT_EQ(x->mDefinition, nullptr);
    delete x;
}

} // namespace

namespace
{
// Every allocator a frame could reach, counted in the program's operator new's tally: the
// engine's memory functions, the framework's entry points (heap, arenas, pools) and operator new.
MemoryFunctions gReal;
// The hook only adds to the tally. It gets no size and returns no block, so the framework does the
// allocation itself.
void CountFramework()
{
    ++newcount::gNews;
}
// Calls the saved function and not the one in the engine's table: the table holds this function
// during the test, and the call would never return.
void* CountAllocate(size_t size, uint32_t hint)
{
    ++newcount::gNews;
    return gReal.allocate(size, hint);
}
void* CountReallocate(void* p, size_t size, uint32_t hint)
{
    ++newcount::gNews;
    return gReal.reallocate(p, size, hint);
}
void* CountAllocateZeroed(size_t count, size_t size, uint32_t hint)
{
    ++newcount::gNews;
    return gReal.allocateZeroed(count, size, hint);
}

TEST_F(ManagerTest, SteadyUpdatesAllocateNothing)
{
    const std::string keys = "TIME 0 { X 255 Y 0 Z 0 } TIME 0.1 { X 0 Y 255 Z 0 } TIME 0.2 { X 0 Y 0 Z 255 } "
                             "TIME 0.3 { X 255 Y 255 Z 0 } TIME 0.4 { X 0 Y 255 Z 255 } TIME 0.5 { X 255 Y 0 Z 255 } "
                             "TIME 0.6 { X 9 Y 9 Z 9 } TIME 0.7 { X 200 Y 200 Z 200 }";
    // Many particles with short gaps, random speeds and linear colour and size keys keep emission,
    // movement, animation and death all busy during the counted updates.
    Effect(0, {"MaxPrt 100 BatchSize 50 PrtLife 0.5 SECTION EMT { EMIT { V 5 } GAP { V 0.001 } INITVEL { V 2 } "
               "INITVEL BIAS { V 1 } } SECTION PRT { COLOR { IMode LINEAR " +
               keys + " } SIZE { IMode LINEAR TIME 0 { X 1 Y 1 } TIME 0.5 { X 4 Y 4 } } }"});
    for (int32_t i = 0; i < 3; ++i)
        mManager.PlayOneShot(0, &mContext);
    // One second is twice the particle life of 0.5 s, so first-time allocations are done and
    // particles have already been born and died before counting starts.
    for (int32_t i = 0; i < 60; ++i)
        mManager.UpdateAllBy(kDt);
    Engine* engine = Engine::Current();
    // The whole table is copied, so one assignment restores it. The free function is not replaced,
    // as only allocations are counted.
    gReal = engine->memoryFunctions;
    engine->memoryFunctions.allocate = CountAllocate;
    engine->memoryFunctions.reallocate = CountReallocate;
    engine->memoryFunctions.allocateZeroed = CountAllocateZeroed;
    HbSetAllocationHook(CountFramework);
    newcount::gNews = 0;
    newcount::gCounting = true;
    // 30 updates are half a second, one full particle life.
    for (int32_t i = 0; i < 30; ++i)
        mManager.UpdateAllBy(kDt);
    // Counting stops before the checks, because GoogleTest may allocate memory itself.
    newcount::gCounting = false;
    HbSetAllocationHook(nullptr);
    engine->memoryFunctions = gReal;
    EXPECT_EQ(newcount::gNews.load(), 0);

    // The counters see each allocator (on the framework's own heap one call may pass through two
    // of them: its operator new takes its block from the heap).
    HbSetAllocationHook(CountFramework);
    newcount::gCounting = true;
    auto seen = newcount::gNews.load();
    HbHeapFree(HbHeapAlloc(16));
    EXPECT_GT(newcount::gNews.load(), seen) << "the framework heap";
    seen = newcount::gNews.load();
    HbOperatorDelete(HbOperatorNew(16));
    EXPECT_GT(newcount::gNews.load(), seen) << "the framework's operator new";
    seen = newcount::gNews.load();
    // The volatile pointer keeps the compiler from dropping the new and delete pair, which it may
    // do when the block is not used.
    int* volatile sink = new int(1);
    delete sink;
    EXPECT_GT(newcount::gNews.load(), seen) << "operator new";
    newcount::gCounting = false;
    HbSetAllocationHook(nullptr);
    const KEmitter* e = KEmitter::FromNode(mManager.GetList(10)->head.next);
    // More than 20 live particles show that the updates were at work, so the zero does not come
    // from an idle effect.
    EXPECT_GT(static_cast<const KEmitterStd*>(e)->mEmitter->activeCount, 20);
}

} // namespace
