// Event-box selection, bit records and the per-frame box test.
#include "tseventboxes.h"

#include "eboxcontract.h"
#include "hbresource.h"
#include "hbstream.h"
#include "hbclock.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsheroactor.h"
#include "w3dnode.h"

namespace
{
uint32_t gWanted = HeroEnemyFamily;
uint32_t gExcluded = 0;

/// What each actor of the walk is tested with.
struct BoxTest
{
    int32_t index;
    EBoxHandler inside;
    EBoxHandler enter;
    EBoxHandler leave;
    HbRoot* set;
};

int32_t AcceptsHero(TsActor* actor)
{
    return HbCastTo<TsHeroActor>(actor) ? 1 : 0;
}

int32_t GiveBits(TsActor* actor, void*, void*)
{
    if (!actor->mEBoxBits)
        actor->mEBoxBits = EBoxActorBitsNew();
    return actor->mEBoxBits ? 1 : 0;
}

int32_t TestActor(TsActor* actor, void* data, void*)
{
    W3dNode* node = actor->GetNode();
    if (!actor->mEBoxBits || !actor->mMustBeUpdated || !node)
        return 1;
    const auto* test = static_cast<BoxTest*>(data);
    const Vector* at = node->GetWorldPosition();
    const float position[3] = {at->x, at->y, at->z};
    EBoxTestActor(test->index, position, actor->mEBoxBits, test->inside, test->enter, test->leave, test->set, actor);
    return 1;
}

void LoadHook(HbRoot*, uint32_t wanted, uint32_t excluded)
{
    TsEventBoxesLoad(wanted, excluded);
}

int32_t RefillHook(HbRoot* set, const char* id)
{
    // Another kind of resource is no set: the load fails.
    auto* boxes = HbCastTo<YoEBox>(set);
    if (!boxes)
        return 0;
    boxes->SetLoadedAs(id);
    // A set handed out again while a free of it waits for the end of a frame stays whole, its
    // flags with it.
    if (boxes->CancelPendingFree())
        return 1;
    if (boxes->IsFreed())
    {
        // The set was let go earlier in this visit and freed, while the sector's group kept the
        // object: the resource manager hands out the empty object, so it is read from its file
        // again.
        HbResourceManager* resources = HbResourceManager::Instance();
        const std::string path = resources && id ? resources->GetPath(id) : "";
        if (path.empty())
            return 0;
        HbResourceStream stream;
        if (!stream.Open(path.c_str(), "rb"))
            return 0;
        const int32_t read = boxes->Load(&stream, id) ? 1 : 0;
        stream.CloseFile();
        if (!read)
            return 0;
    }
    // Read anew, it holds its file's flags: the boxes that ran earlier in the visit are spent
    // again, and a set the sector kept from an earlier visit takes what it kept.
    if (const EBoxSetFlags* flags = id ? EBoxVisitFind(id) : nullptr)
        EBoxApplyFlags(*boxes, *flags);
    return 1;
}

void FreeIndexHook(HbRoot* set)
{
    if (auto* boxes = HbCastTo<YoEBox>(set))
        boxes->FreeIndex();
}

void UpdateHook(HbRoot* set)
{
    TsEventBoxesUpdate(set);
}

void LevelEndHook()
{
    EBoxVisitEnd();
}
} // namespace

int32_t TsEventBoxesLoad(uint32_t wanted, uint32_t excluded)
{
    gWanted = wanted;
    gExcluded = excluded;
    EBoxSetContextualFilter(AcceptsHero);
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? world->ForEachActorWithFlags(GiveBits, nullptr, nullptr, wanted, excluded) : 1;
}

int32_t TsEventBoxesUpdate(HbRoot* set)
{
    // What sets let go left waiting runs at its tick, with or without a set loaded now.
    EBoxCarriedActions().RunDue(HbGameClock::Instance()->mGameTime);
    if (!set)
        return 0;
    auto* boxes = HbCastTo<YoEBox>(set);
    if (!boxes)
        return 0;
    // Held for the frame's work: an action that loads another set or ends the level lets go
    // of this one, which then goes when the work is over.
    boxes->AddRef();
    boxes->BeginUse();
    boxes->RunDue(HbGameClock::Instance()->mGameTime);
    BoxTest test = {boxes->GetIndexId(), EBoxOnInside, EBoxOnEnter, EBoxOnLeave, set};
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
        world->ForEachActorWithFlags(TestActor, &test, nullptr, gWanted, gExcluded);
    boxes->EndUse();
    boxes->Release();
    return 1;
}

uint32_t TsEventBoxesWanted()
{
    return gWanted;
}

uint32_t TsEventBoxesExcluded()
{
    return gExcluded;
}

void TsEventBoxesInstall(ScriptWorldManager* world)
{
    if (!world)
        return;
    world->Hooks().eventBoxesLoad = LoadHook;
    world->Hooks().eventBoxesRefill = RefillHook;
    world->Hooks().eventBoxesUpdate = UpdateHook;
    world->Hooks().eventBoxesFreeIndex = FreeIndexHook;
    world->Hooks().eventBoxesLevelEnd = LevelEndHook;
    // A new world starts no visit where another left off.
    EBoxVisitEnd();
}
