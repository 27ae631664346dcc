// The effect manager, the effect definitions and the effect objects (KFX): one-shot plays,
// binds, the per-frame walk of the render lists that updates or retires instances, the
// drawing of the two groups and the clean-ups of stage exit and shut-down.
#include "kfxmanagerimp.h"

#include "hbclock.h"

#include <algorithm>

HB_DEFINE_CLASS_DESC(KFX, HbRoot);
HB_DEFINE_CLASS_POOL(KFX, "KFX", KFX::kPoolSize);

// Head of a doubly linked list through all live objects, kept by the constructor and destructor.
// Definitions walk it to find objects that their own lists miss.
KFX* KFX::sFirst = nullptr;

namespace
{
/// Every live object holding an instance of one of the definition's classes, or listed
/// under it, loses its emitters (a rebound object may sit in another definition's list).
void UnbindHolders(KfxDefinition* definition)
{
    // Both tests are needed. An object bound to A, then B, then C keeps its node in A's list, has
    // mListHead at C and holds emitters of all three. Clearing C finds it by mListHead, clearing B
    // only by the classes of its emitters. Unbind then drops the whole set, not just the emitters
    // of this definition.
    for (KFX* x = KFX::First(); x; x = x->Next())
        if (x->mListHead == &definition->mObjects || x->HoldsClassOf(definition))
            x->Unbind();
}
} // namespace

// ---- KfxDefinition -----------------------------------------------------------------------------

KfxDefinition::KfxDefinition(const char* name) : mName(name ? name : "") {}

KfxDefinition::~KfxDefinition()
{
    // Clear leaves the objects' nodes linked, so the list still has to be emptied afterwards.
    Clear();
    // The objects outlive the definition: none may keep a link into its list.
    while (!mObjects.IsEmpty())
        mObjects.head.next->Unlink();
    // All live objects are visited, not just the listed ones, because an object whose node sits in
    // another definition's list can still point here.
    for (KFX* x = KFX::First(); x; x = x->Next())
    {
        if (x->mDefinition == this)
            x->mDefinition = nullptr;
        if (x->mListHead == &mObjects)
            x->mListHead = nullptr;
    }
}

bool KfxDefinition::Owns(const KEmitterClass* emitterClass) const
{
    for (int32_t i = 0; i < mClasses.GetCount(); ++i)
        if (mClasses[i] == emitterClass)
            return true;
    return false;
}

void KfxDefinition::UnbindAll()
{
    // Unbind does not touch the node, so the walk can go on from it and the object stays listed.
    for (KfxListNode* node = mObjects.head.next; node != &mObjects.tail; node = node->next)
        static_cast<KFX*>(node->payload)->Unbind();
}

void KfxDefinition::SetCamera(Camera* camera)
{
    // This reaches the classes and the emitters held by listed objects. One-shots belong to no
    // object; ChangeCamera reaches them through the render lists.
    for (int32_t i = 0; i < GetClassCount(); ++i)
        GetClass(i)->SetCamera(camera);
    for (KfxListNode* node = mObjects.head.next; node != &mObjects.tail; node = node->next)
        static_cast<KFX*>(node->payload)->SetCamera(camera);
}

void KfxDefinition::Clear()
{
    // Emitters go before classes: each emitter refers to its class, and HoldsClassOf needs
    // mClasses still filled to recognise them. One-shots on the render lists are not covered here;
    // DeleteDefinition removes those beforehand.
    UnbindAll();
    UnbindHolders(this);
    for (int32_t i = 0; i < GetClassCount(); ++i)
        delete GetClass(i);
    mClasses.RemoveAll();
}

// ---- KFX ---------------------------------------------------------------------------------------

KFX::KFX()
{
    // List walks cast the payload straight back to KFX, so it must hold exactly this pointer.
    mNode.payload = this;
    mNextLive = sFirst;
    if (sFirst)
        sFirst->mPreviousLive = this;
    sFirst = this;
}

KFX::~KFX()
{
    ClearEmitters();
    mNode.Unlink();
    // A null previous link marks the head of the live list, so in that case sFirst moves on to the
    // next object.
    if (mPreviousLive)
        mPreviousLive->mNextLive = mNextLive;
    else
        sFirst = mNextLive;
    if (mNextLive)
        mNextLive->mPreviousLive = mPreviousLive;
}

bool KFX::HoldsClassOf(const KfxDefinition* definition) const
{
    for (int32_t i = 0; i < GetEmitterCount(); ++i)
        if (definition->Owns(GetEmitter(i)->GetClass()))
            return true;
    return false;
}

void KFX::Bind(KfxDefinition* definition)
{
    if (!definition)
        return;
    // mBound is 0 after Unbind, so the same definition then gets new emitters. While bound,
    // binding a definition of three classes again leaves three emitters, not six. Only the latest
    // definition is compared.
    if (definition == mDefinition && mBound && GetEmitterCount() > 0)
    {
        // Binding again would add a set per call: the held ones start over instead.
        for (int32_t i = 0; i < GetEmitterCount(); ++i)
            GetEmitter(i)->Restart();
        return;
    }
    mDefinition = definition;
    mListHead = &definition->mObjects;
    // A node that is already linked stays in the list of the earlier definition, even though
    // mListHead has just moved to the new one.
    if (!mNode.IsLinked())
        definition->mObjects.InsertFront(&mNode);
    // Acquire can give null, and that class is then skipped, so an emitter's index need not match
    // its class index.
    for (int32_t i = 0; i < definition->GetClassCount(); ++i)
        if (KEmitterStd* e = definition->GetClass(i)->mPool.Acquire())
        {
            mEmitters.Add(e);
            // The owned mark makes the manager only unlink this emitter when it takes it off a
            // render list. Without it, the manager would pool or delete an emitter this object
            // still points to.
            e->SetOwned();
        }
    mBound = 1;
}

// The context goes to the emitters held now. Bind does not pass the stored one on to emitters it
// adds, so set the context after binding.
void KFX::SetContext(const FxContext& context)
{
    mContext = context;
    for (int32_t i = 0; i < GetEmitterCount(); ++i)
        GetEmitter(i)->ApplyContext(context);
}

int32_t KFX::Start()
{
    for (int32_t i = 0; i < GetEmitterCount(); ++i)
        GetEmitter(i)->Start();
    return GetEmitterCount();
}

int32_t KFX::Stop()
{
    for (int32_t i = 0; i < GetEmitterCount(); ++i)
        GetEmitter(i)->Stop();
    return GetEmitterCount();
}

int32_t KFX::IsFinished()
{
    for (int32_t i = 0; i < GetEmitterCount(); ++i)
        if (GetEmitter(i)->IsActive())
            return 0;
    return 1;
}

void KFX::SetCamera(Camera* camera)
{
    for (int32_t i = 0; i < GetEmitterCount(); ++i)
        GetEmitter(i)->SetCamera(camera);
}

void KFX::ClearEmitters()
{
    // Held emitters are deleted, not returned to their pool.
    for (int32_t i = 0; i < GetEmitterCount(); ++i)
        delete GetEmitter(i);
    mEmitters.RemoveAll();
}

void KFX::Unbind()
{
    // mDefinition and the list node stay as they were; only the emitters and the bound mark go.
    ClearEmitters();
    mBound = 0;
}

// ---- KfxManagerImp -----------------------------------------------------------------------------

KfxManagerImp::~KfxManagerImp()
{
    // After an explicit Shutdown this finds empty lists and null slots, so running it twice does
    // no harm.
    Shutdown();
}

KfxManagerImp& KfxManagerImp::Instance()
{
    // Never destroyed: the engine it draws through is gone by the time statics die.
    static KfxManagerImp* manager = new KfxManagerImp();
    return *manager;
}

void KfxManagerImp::DeleteDefinition(KfxDefinition* definition)
{
    if (!definition)
        return;
    // Its one-shot instances leave the lists with it: their classes are about to go.
    for (KfxRenderList& list : mLists)
        for (KfxListNode* node = list.head.next; node != &list.tail;)
        {
            // The next node is read first because the emitter, and its node with it, may be
            // deleted below.
            KfxListNode* next = node->next;
            KEmitter* e = KEmitter::FromNode(node);
            if (definition->Owns(e->GetClass()))
            {
                // An owned emitter is only unlinked here; its KFX deletes it when the definition's
                // destructor unbinds the holders. One-shots are deleted outright, as their pool
                // goes with the class.
                e->Unlink();
                if (!e->IsOwned())
                    delete e;
            }
            node = next;
        }
    delete definition;
}

void KfxManagerImp::SetDefinitionCount(int32_t count)
{
    for (int32_t i = 0; i < mDefinitions.GetCount(); ++i)
        DeleteDefinition(static_cast<KfxDefinition*>(mDefinitions[i]));
    mDefinitions.RemoveAll();
    if (count > 0)
        mDefinitions.SetSize(count);
}

int32_t KfxManagerImp::LoadDefinition(int32_t slot, const char* name)
{
    if (slot < 0 || slot >= mDefinitions.GetCount())
        return 0;
    DeleteDefinition(static_cast<KfxDefinition*>(mDefinitions[slot]));
    // The new definition has only a name. LoadScript and then AssignRenderLists must run before
    // the slot can play anything.
    mDefinitions[slot] = new KfxDefinition(name);
    return 1;
}

KfxDefinition* KfxManagerImp::GetDefinition(int32_t slot) const
{
    if (slot < 0 || slot >= mDefinitions.GetCount())
        return nullptr;
    return static_cast<KfxDefinition*>(mDefinitions[slot]);
}

void KfxManagerImp::AssignRenderLists()
{
    for (int32_t d = 0; d < GetDefinitionCount(); ++d)
        if (KfxDefinition* def = GetDefinition(d))
            for (int32_t i = 0; i < def->GetClassCount(); ++i)
            {
                KEmitterClass* c = def->GetClass(i);
                const int32_t priority = std::clamp(c->mPriority, 0, 9);
                // Group 1 uses lists 0 to 9 and any other group 10 to 19. Priority 12 in group 1
                // is clamped to list 9; priority -3 in group 2 becomes list 10.
                KfxRenderList* list = &mLists[c->mGroup == 1 ? priority : 10 + priority];
                c->mPool.mRenderList = list;
                // Instances waiting in the pool get the list directly; those already handed out
                // are not changed here.
                for (int32_t k = 0; k < c->mPool.mFree.GetCount(); ++k)
                    static_cast<KEmitterStd*>(c->mPool.mFree[k])->SetRenderList(list);
            }
}

int32_t KfxManagerImp::ChangeCamera(Camera* camera)
{
    if (camera == mCamera)
        return 0;
    mCamera = camera;
    for (int32_t d = 0; d < GetDefinitionCount(); ++d)
        if (KfxDefinition* def = GetDefinition(d))
            def->SetCamera(camera);
    // One-shots are reached only by this walk, and unlinked emitters of an effect object only
    // through the definitions above, so both passes are needed.
    for (KfxRenderList& list : mLists)
        for (KfxListNode* node = list.head.next; node != &list.tail; node = node->next)
            KEmitter::FromNode(node)->SetCamera(camera);
    return 1;
}

void KfxManagerImp::SetCamera(Camera* camera)
{
    ChangeCamera(camera);
}

// The emitter must be off the render lists and unowned; the caller may not use the pointer
// afterwards.
void KfxManagerImp::Retire(KEmitter* emitter)
{
    if (!emitter->ReleaseToPool())
        delete emitter;
}

void KfxManagerImp::UpdateAllBy(float dt)
{
    for (KfxRenderList& list : mLists)
        for (KfxListNode* node = list.head.next; node != &list.tail;)
        {
            KfxListNode* next = node->next;
            KEmitter* e = KEmitter::FromNode(node);
            // Activity is tested before the update, so an emitter that ends during its update
            // stays linked until the next call.
            if (e->IsActive())
                e->Update(dt);
            else
            {
                e->Unlink();
                if (!e->IsOwned())
                    Retire(e);
            }
            node = next;
        }
}

void KfxManagerImp::UpdateAll()
{
    HbGameClock* clock = HbGameClock::Instance();
    // Without a clock the step is zero, yet the walk still takes out inactive emitters.
    UpdateAllBy(clock ? clock->mStepSeconds : 0.0f);
}

void KfxManagerImp::RenderGroup(int32_t group)
{
    KEmitter::ClearRenderStateCache();
    if (group != KfxManager::kGroupBeforeCharacters && group != KfxManager::kGroupAfterCharacters)
        return;
    // Lists are drawn in rising order, so within a group priority 9 is drawn last, over the lower
    // ones where they blend.
    const int32_t first = group == KfxManager::kGroupBeforeCharacters ? 0 : 10;
    for (int32_t i = first; i < first + 10; ++i)
        for (KfxListNode* node = mLists[i].head.next; node != &mLists[i].tail; node = node->next)
            KEmitter::FromNode(node)->Render();
}

// The result tells whether the definition exists, not whether anything started: it is 1 even if no
// class gave an instance.
int32_t KfxManagerImp::PlayOneShot(int32_t index, const FxContext* context)
{
    KfxDefinition* def = GetDefinition(index);
    if (!def)
        return 0;
    for (int32_t i = 0; i < def->GetClassCount(); ++i)
    {
        KEmitterStd* e = def->GetClass(i)->mPool.Acquire();
        if (!e)
            continue;
        if (!e->GetRenderList())
        {
            // A class without a list (render lists not assigned) has nowhere to run.
            Retire(e);
            continue;
        }
        // Nobody holds a one-shot to take it down before a frame's owner frees the frame:
        // it plays at the context's point in the world, whatever frame or followed position
        // the record names.
        if (context)
            e->ApplyContext(*context, false);
        // Linking comes last, once the context is applied. From here the render list is what keeps
        // track of the instance, and UpdateAllBy retires it when it goes inactive.
        e->Link();
    }
    return 1;
}

int32_t KfxManagerImp::BindDefinition(KFX* effect, int32_t index, const FxContext* context)
{
    KfxDefinition* def = GetDefinition(index);
    if (!def || !effect)
        return 0;
    // Bind comes first so that the emitters exist when the context is handed out.
    effect->Bind(def);
    if (context)
        effect->SetContext(*context);
    return 1;
}

// The scripts must have been read by now: a definition without classes has no pool to fill.
void KfxManagerImp::Prealloc()
{
    for (int32_t d = 0; d < GetDefinitionCount(); ++d)
        if (KfxDefinition* def = GetDefinition(d))
            for (int32_t i = 0; i < def->GetClassCount(); ++i)
                def->GetClass(i)->mPool.Prealloc();
}

void KfxManagerImp::ForEachEmitterReset()
{
    for (int32_t d = 0; d < GetDefinitionCount(); ++d)
        if (KfxDefinition* def = GetDefinition(d))
        {
            // Classes and definitions survive this reset, so effects can be bound and played
            // again. The render lists are not walked here; ResetRenderLists empties those.
            for (int32_t i = 0; i < def->GetClassCount(); ++i)
                def->GetClass(i)->mPool.Clear();
            def->UnbindAll();
            UnbindHolders(def);
        }
}

void KfxManagerImp::EmptyList(KfxRenderList& list)
{
    for (KfxListNode* node = list.head.next; node != &list.tail;)
    {
        KfxListNode* next = node->next;
        KEmitter* e = KEmitter::FromNode(node);
        e->Unlink();
        if (!e->IsOwned())
            Retire(e);
        node = next;
    }
    list.Clear();
}

void KfxManagerImp::ResetRenderLists()
{
    for (KfxRenderList& list : mLists)
        EmptyList(list);
}

void KfxManagerImp::Shutdown()
{
    // The lists are emptied while the classes still exist, because Retire offers one-shots back to
    // the pools inside them.
    ResetRenderLists();
    for (int32_t d = 0; d < GetDefinitionCount(); ++d)
    {
        DeleteDefinition(GetDefinition(d));
        // The slots stay but hold null, so later plays and binds return 0 and LoadDefinition can
        // fill them again.
        mDefinitions[d] = nullptr;
    }
}
