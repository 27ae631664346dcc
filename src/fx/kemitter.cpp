// Emitter classes, their instance pools and the emitter instances: building a class from a
// parsed block, cloning instances with their own frame and tank, placement, start, stop,
// the per-frame update with view culling, drawing with the class's render states.
#include "kemitter.h"

#include "camera.h"
#include "clump.h"
#include "device.h"
#include "engine.h"
#include "frame.h"
#include "fxcontext.h"
#include "geometry.h"
#include "kemitterdef.h"
#include "kparser.h"
#include "material.h"
#include "matrix.h"
#include "prtstd.h"
#include "prtstdclass.h"
#include "prtstdproperty.h"
#include "ptank.h"
#include "texture.h"

#include <algorithm>
#include <cstring>

// Turns a parsed effect block into a reusable class and hands out running emitters cloned from its
// prototype. Build creates the plug-in classes, the prototype and the property layout;
// InitInstance clones the prototype and gives the clone its own frame and tank, and BindAtomic
// caches the blocks that the update and draw code read. Acquire takes an idle instance or builds
// one, Start links it into its render list, Update moves, culls and advances it, and Render draws
// it. Release resets an instance and keeps it while there is room. Emitters share one random seed
// and one record of the class whose device states are set.
HB_DEFINE_CLASS_POOL(KEmitterStd, "KEmitterStd", KEmitterStd::kPoolSize);
HB_DEFINE_CLASS_POOL(KEmitterClass, "KEmitterClass", KEmitterClass::kPoolSize);

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;

/// The class whose device states were set last (null: none).
const KEmitterClass* gStatesOf = nullptr;

// Does nothing while there is no current engine or the device has no render-state hook.
void SetDeviceState(int32_t state, intptr_t value)
{
    Engine* engine = Engine::Current();
    if (engine && engine->device.setRenderState)
        engine->device.setRenderState(state, value);
}

// Points straight into the emitter's data block, so it stays tied to that emitter's memory. A
// negative offset means the layout has no emitter-level value for this track, and the result is
// null.
const float* Value(PrtStdEmitter* emitter, const KPropertyLayout& layout, int32_t number)
{
    const int32_t offset = layout.emitter[number][kSlotValue];
    return offset >= 0 ? reinterpret_cast<const float*>(PrtStdEmitter::Data(emitter) + offset) : nullptr;
}

/// Detaches the frame from its parent and destroys it.
void DropFrame(Frame* frame)
{
    if (!frame)
        return;
    if (frame->parent)
        Frame::RemoveChild(frame);
    Frame::Destroy(frame);
}

/// The particle atomic with its frame.
void DestroyAtomic(Atomic* atomic)
{
    if (!atomic)
        return;
    // The frame is read before SetFrame clears it; afterwards the atomic no longer leads to it and
    // it could not be destroyed.
    Frame* frame = atomic->object.frame;
    Atomic::SetFrame(atomic, nullptr);
    DropFrame(frame);
    Atomic::Destroy(atomic);
}
} // namespace

// ---- Lists -------------------------------------------------------------------------------------

void KfxListNode::Unlink()
{
    // A null next marks a node that is in no list, so a second Unlink is harmless. The sentinels
    // give a linked node a neighbour on both sides, which is why the relinking below needs no end
    // cases.
    if (!next)
        return;
    previous->next = next;
    next->previous = previous;
    next = nullptr;
    previous = nullptr;
}

// The node must not be linked already, since its old neighbours are not repaired. In an empty list
// head.next is the tail, so the tail's previous becomes the node and Unlink works the same for a
// single entry.
void KfxList::InsertFront(KfxListNode* node)
{
    node->previous = &head;
    node->next = head.next;
    // The old first node has to be updated before head.next is overwritten, because head.next is
    // the way to reach it.
    head.next->previous = node;
    head.next = node;
}

// Walks the whole list, so the cost grows with its length; IsEmpty answers the empty case without
// a walk.
int32_t KfxList::Count() const
{
    int32_t n = 0;
    for (const KfxListNode* node = head.next; node != &tail; node = node->next)
        ++n;
    return n;
}

// ---- KEmitter ----------------------------------------------------------------------------------

Atomic* KEmitter::Render()
{
    KEmitterClass* c = GetClass();
    // Consecutive emitters of one class skip the four device calls. Code that changes these states
    // elsewhere has to call ClearRenderStateCache, or the next emitter of the remembered class
    // draws with the foreign states.
    if (c && c != gStatesOf)
    {
        gStatesOf = c;
        SetDeviceState(kRenderStateZTest, c->mZTest);
        SetDeviceState(kRenderStateZWrite, c->mZWrite);
        SetDeviceState(kRenderStateTexturePerspective, c->mTexturePerspective);
        SetDeviceState(kRenderStateCullMode, c->mCullMode);
    }
    // The base draws nothing; KEmitterStd::Render calls this for the states and then draws its
    // atomic.
    return nullptr;
}

void KEmitter::ClearRenderStateCache()
{
    gStatesOf = nullptr;
}

int32_t KEmitter::IsActive()
{
    if (!IsLinked())
        return 0;
    // Particles still in the tank keep a finished emitter active until they are gone. An endless
    // emitter is never past its end, so it stays active for as long as it is linked.
    return IsPastEnd() && IsEmpty() ? 0 : 1;
}

void KEmitter::Link()
{
    // Without a render list this does nothing, and the emitter then counts as inactive. The pool
    // sets the list when it creates or hands out an instance.
    if (!IsLinked() && mRenderList)
        mRenderList->InsertFront(&mNode);
}

void KEmitter::Unlink()
{
    mNode.Unlink();
}

// ---- KEmitterStd -------------------------------------------------------------------------------

KEmitterStd::KEmitterStd()
{
    mParams.elapsed = -1.0f;
}

KEmitterStd::~KEmitterStd()
{
    // The list node is embedded in this object, so it must leave the list before the memory goes.
    Unlink();
    // The tank and its frame go with the emitter inside the atomic.
    DestroyAtomic(mAtomic);
    mAtomic = nullptr;
    mEmitter = nullptr;
}

void KEmitterStd::AttachToFrame(Frame* frame)
{
    if (mAtomic && mAtomic->object.frame && frame)
        Frame::AddChild(frame, mAtomic->object.frame);
}

void KEmitterStd::Translate(const Vector* vector, int32_t combine)
{
    if (mAtomic && mAtomic->object.frame)
        Frame::Translate(mAtomic->object.frame, vector, combine);
}

void KEmitterStd::SetDirection(const float* direction, float angle)
{
    if (!mAtomic || !mAtomic->object.frame)
        return;
    Matrix rotation{};
    // The helper builds the rotation that turns local +Z onto the direction and spins it by angle
    // degrees. Pre-concatenating applies it in the emitter's local space, so the position already
    // in the frame is kept.
    KDirectionToMatrixZ(&rotation, direction, angle);
    Frame::Transform(mAtomic->object.frame, &rotation, kCombinePreConcat);
}

void KEmitterStd::ApplyContext(const FxContext& context, bool held)
{
    const Vector position = {context.position[0], context.position[1], context.position[2]};
    // The position replaces what the frame held, so it has to come before SetDirection, which
    // combines its rotation with the frame's current matrix.
    Translate(&position, kCombineReplace);
    SetDirection(context.direction, context.angle);
    // A parent frame takes precedence: the context position then acts as an offset under that
    // frame, and the followed point and the extras are not taken over.
    if (held && context.frame)
    {
        AttachToFrame(context.frame);
        return;
    }
    if (held && context.followed)
        mFollowed = context.followed;
    // A zero extra leaves the earlier value in place; Reset is what clears them.
    for (int32_t i = 0; i < 2; ++i)
        if (context.extra[i])
            mExtra[i] = context.extra[i];
}

// Caches the emitter's blocks and property offsets so that each update can pass mParams on without
// looking them up. It has to run again if the atomic is replaced, since the cached pointers lead
// into the old emitter.
void KEmitterStd::BindAtomic(Atomic* atomic, KPropertyLayout* layout)
{
    mAtomic = atomic;
    mEmitter = PrtStdAtomic::GetEmitters(atomic);
    mEmitter->radius = 0;
    mParams.elapsed = -1.0f;
    mParams.outOfView = 0;
    const PrtStdPropertyTable* et = mEmitter->emitterClass->table;
    const PrtStdPropertyTable* pt = mEmitter->particleClass ? mEmitter->particleClass->table : nullptr;
    const int32_t emitterIds[4] = {PrtStdEmitterProperty::kStandardId, PrtStdEmitterProperty::kFirstUserId,
                                   PrtStdEmitterProperty::kTankId, PrtStdEmitterProperty::kTexCoordsId};
    for (int32_t i = 0; i < 4; ++i)
        mParams.offsets[i] = PrtStdPropertyTable::GetOffset(et, emitterIds[i]);
    // Without a particle class there is no table to search, so -1 stands for a missing property.
    mParams.offsets[4] = pt ? PrtStdPropertyTable::GetOffset(pt, PrtStdParticleProperty::kTexCoordsId) : -1;
    mParams.offsets[5] = pt ? PrtStdPropertyTable::GetOffset(pt, PrtStdParticleProperty::kVelocityId) : -1;
    mParams.standard = PrtStdEmitter::GetStandard(mEmitter);
    mParams.tank = PrtStdEmitter::GetTankBlock(mEmitter);
    mParams.layout = layout;
    for (KValueSource& source : mParams.sources)
        source = nullptr;
    // The size is that of the pointer, not of the layout: the emitter's data stores the address of
    // the class's layout. The class must therefore outlive its instances.
    if (mParams.offsets[1] >= 0)
        std::memcpy(PrtStdEmitter::Data(mEmitter) + mParams.offsets[1], &layout, sizeof layout);
}

void KEmitterStd::Restart()
{
    if (!mEmitter || !mClass)
        return;
    // Clone and prototype come from the same emitter class, so one table gives offsets and sizes
    // that are valid in both data blocks.
    const PrtStdPropertyTable* table = mEmitter->emitterClass->table;
    char* to = PrtStdEmitter::Data(mEmitter);
    char* from = PrtStdEmitter::Data(mClass->mPrototypeEmitter);
    // The program's own properties (ids past the layout pointer): tracks, start and end.
    for (int32_t i = 0; i < table->count; ++i)
        if (table->ids[i] > PrtStdEmitterProperty::kFirstUserId)
            std::memcpy(to + table->offsets[i], from + table->offsets[i], size_t(table->sizes[i]));
    if (PrtStdEmitterStd* s = mParams.standard)
    {
        // The first emission waits for the class's start time: with a start time of 0.5 the clock
        // begins at 0 and the next emission is due at 0.5.
        s->nextEmitTime = mClass->mStartTime;
        s->time = 0;
    }
    if (PrtStdTankBlock* block = mParams.tank)
        block->writtenCount = 0;
    mEmitter->radius = 0;
}

void KEmitterStd::ClearParticles()
{
    if (!mEmitter)
        return;
    if (PrtStdTankBlock* block = mParams.tank)
    {
        block->writtenCount = 0;
        if (PTankRecord* tank = block->tank ? PTank::Get(block->tank) : nullptr)
            tank->activeCount = 0;
    }
    // The emitter points at the last batch of a ring. The loop starts with the batch after it and
    // ends once the last one has been emptied, so a ring of one batch is handled too. The batches
    // stay allocated for reuse.
    if (PrtStdBatch* last = mEmitter->activeBatches)
    {
        PrtStdBatch* b = last;
        do
        {
            b = b->next;
            b->count = 0;
        } while (b != last);
    }
    mEmitter->activeCount = 0;
}

void KEmitterStd::Start()
{
    Restart();
    Link();
}

void KEmitterStd::Stop()
{
    ClearParticles();
    Unlink();
}

void KEmitterStd::Reset()
{
    // The emitter's frame is detached from its parent, so an idle instance does not hang under a
    // frame that may be destroyed before it is used again.
    if (mAtomic && mAtomic->object.frame && mAtomic->object.frame->parent)
        Frame::RemoveChild(mAtomic->object.frame);
    if (mClass && mParams.tank && mParams.tank->tank)
        mClass->SetupTank(mEmitter, mParams.tank->tank);
    Restart();
    ClearParticles();
    mFollowed = nullptr;
    mExtra[0] = mExtra[1] = 0;
    // A negative radius switches culling off, so the first update after reuse runs in full and
    // measures a new bound.
    mCullRadius = -1.0f;
}

// A result of 0 means the pool did not keep the instance, which then still belongs to the caller.
int32_t KEmitterStd::ReleaseToPool()
{
    return mClass ? mClass->mPool.Release(this) : 0;
}

void KEmitterStd::FreeParticles()
{
    if (mEmitter)
        PrtStdEmitter::FreeParticleBatches(mEmitter);
}

void KEmitterStd::SetCamera(Camera* camera)
{
    mCamera = camera;
    Frame* frame = camera ? camera->object.frame : nullptr;
    mParams.cameraMatrix = frame ? Frame::GetWorldMatrix(frame) : nullptr;
}

int32_t KEmitterStd::IsPastEnd()
{
    if (!mParams.tank || !mClass)
        return 0;
    const int32_t offset = mClass->mLayout.definition[kDefEndTime];
    if (offset < 0)
        return 0;
    float end;
    // An end time of 2 gives 0 at time 2.0 and 1 at time 2.5, since the comparison is strict.
    std::memcpy(&end, PrtStdEmitter::Data(mEmitter) + offset, sizeof end);
    // 0 is endless, as for the emission.
    return end > 0.0f && end < mParams.standard->time ? 1 : 0;
}

int32_t KEmitterStd::IsEmpty()
{
    return !mParams.tank || mParams.tank->writtenCount == 0 ? 1 : 0;
}

void KEmitterStd::RunEmitters(float dt, int32_t outOfView)
{
    mParams.elapsed = dt;
    mParams.outOfView = outOfView;
    // The shared seed is lent to this emitter for the update and the advanced value is stored back
    // afterwards. Emitters therefore draw from one continuing sequence instead of each repeating
    // the same numbers.
    mParams.standard->random = KfxGetSharedSeed();
    PrtStdAtomic::UpdateEmitters(mAtomic, &mParams);
    KfxSetSharedSeed(mParams.standard->random);
}

void KEmitterStd::Update(float dt)
{
    if (!mAtomic || !mEmitter || !mParams.standard)
        return;
    Frame* frame = mAtomic->object.frame;
    if (mFollowed && frame)
    {
        // The emitter keeps its orientation and moves to the followed point.
        frame->modelling.pos = {mFollowed[0], mFollowed[1], mFollowed[2]};
        // The world position is written directly, which matches the modelling position only for a
        // frame without a parent. ApplyContext keeps to this by setting mFollowed only when it has
        // not attached the emitter to a frame.
        frame->world.pos = frame->modelling.pos;
        Frame::UpdateObjects(frame);
    }
    // When the layout has a placement matrix in the emitter's data, its position is the centre for
    // culling; otherwise the frame's world position is used.
    const int32_t placement = mClass->mLayout.definition[kDefPlacement];
    if (placement >= 0)
        mWorldPosition = reinterpret_cast<Matrix*>(PrtStdEmitter::Data(mEmitter) + placement)->pos;
    else if (frame)
        mWorldPosition = Frame::GetWorldMatrix(frame)->pos;
    // Forced emitters skip the view test, and Render draws them whatever mVisible says.
    if (mForceUpdate)
    {
        RunEmitters(dt, 0);
        return;
    }
    mVisible = 1;
    // Culling needs a camera and a positive radius from an earlier visible update. Until one has
    // been measured, the emitter counts as visible.
    if (mCullRadius > 0.0f && mCamera)
    {
        const Sphere sphere = {mWorldPosition, mCullRadius};
        if (Camera::FrustumTestSphere(mCamera, &sphere) == kFrustumOutside)
            mVisible = 0;
    }
    if (mVisible)
    {
        RunEmitters(dt, 0);
        // The bound the update has just measured is used for the next frame's view test, so
        // culling works with the radius of the last visible update.
        mCullRadius = mEmitter->radius;
        return;
    }
    // Out of view: an endless emitter waits; one with an end only ages its particles.
    const int32_t endOffset = mClass->mLayout.definition[kDefEndTime];
    float end = -1.0f;
    if (endOffset >= 0)
        std::memcpy(&end, PrtStdEmitter::Data(mEmitter) + endOffset, sizeof end);
    if (end < 0.0f)
        return;
    RunEmitters(dt, 1);
    // Puts back the bound of the last visible update, so the emitter's radius and the one used for
    // culling stay equal while it is out of view.
    if (mCullRadius > 0.0f)
        mEmitter->radius = mCullRadius;
}

Atomic* KEmitterStd::Render()
{
    if (!mForceUpdate && !mVisible)
        return nullptr;
    KEmitter::Render();
    if (mAtomic && mAtomic->renderCallback)
        mAtomic->renderCallback(mAtomic);
    return mAtomic;
}

// ---- KEmitterPool ------------------------------------------------------------------------------

KEmitterPool::~KEmitterPool()
{
    Clear();
}

KEmitterStd* KEmitterPool::Create()
{
    if (!mOwner)
        return nullptr;
    auto* instance = new KEmitterStd();
    if (!instance)
        return nullptr;
    // InitInstance frees what it made when it fails, so the instance has no atomic yet and can
    // simply be deleted.
    if (!mOwner->InitInstance(instance))
    {
        delete instance;
        return nullptr;
    }
    instance->SetRenderList(mRenderList);
    return instance;
}

KEmitterStd* KEmitterPool::Acquire()
{
    KEmitterStd* instance = nullptr;
    if (mFree.GetCount() > 0)
    {
        instance = static_cast<KEmitterStd*>(mFree[0]);
        const int32_t n = mFree.GetCount();
        // Taking the first entry and closing the gap keeps the array oldest first: from A, B, C
        // the caller gets A, and B, C remain. With a single entry the move covers zero bytes.
        std::memmove(mFree.GetData(), mFree.GetData() + 1, size_t(n - 1) * sizeof(void*));
        mFree.SetSize(n - 1);
    }
    else
    {
        instance = Create();
        // A new instance starts as a recycled one does.
        if (instance)
            instance->Restart();
    }
    if (instance)
    {
        instance->SetRenderList(mRenderList);
        ++mLiveCount;
    }
    return instance;
}

int32_t KEmitterPool::Release(KEmitterStd* instance)
{
    // The live count drops whether or not the instance is kept, balancing the increment in
    // Acquire.
    --mLiveCount;
    // The prealloc count is also the limit on idle instances: with a count of 4 and four already
    // idle, a fifth is refused, and with a count of 0 none is ever kept. A refused instance is not
    // reset.
    if (mFree.GetCount() >= mPreallocCount)
        return 0;
    instance->Reset();
    mFree.Add(instance);
    return 1;
}

void KEmitterPool::Prealloc()
{
    // This fills an empty pool and does not top up a partly used one.
    if (mFree.GetCount() > 0)
        return;
    for (int32_t i = 0; i < mPreallocCount; ++i)
        if (KEmitterStd* instance = Create())
            mFree.Add(instance);
}

void KEmitterPool::Clear()
{
    for (int32_t i = 0; i < mFree.GetCount(); ++i)
        delete static_cast<KEmitterStd*>(mFree[i]);
    mFree.RemoveAll();
}

void KEmitterPool::SetCamera(Camera* camera)
{
    // Reaches idle instances only; those already handed out keep their camera until SetCamera is
    // called on them.
    for (int32_t i = 0; i < mFree.GetCount(); ++i)
        static_cast<KEmitterStd*>(mFree[i])->SetCamera(camera);
}

// ---- KEmitterClass -----------------------------------------------------------------------------

KEmitterClass::KEmitterClass()
{
    mPool.mOwner = this;
}

KEmitterClass::~KEmitterClass()
{
    // The order runs from users to what they use: idle instances are built on this class's layout
    // and plug-in classes, and the prototype on the plug-in classes, so the classes are destroyed
    // last.
    mPool.Clear();
    if (mPrototype)
        Atomic::Destroy(mPrototype);
    if (mEmitterClass)
        PrtStdEmitterClass::Destroy(mEmitterClass);
    if (mParticleClass)
        PrtStdParticleClass::Destroy(mParticleClass);
}

// A failure leaves the parts made so far in the members, and the destructor releases those that
// are not null.
bool KEmitterClass::Build(KEmitterDef& def)
{
    mEmitterClass = PrtStdEmitterClass::Create();
    mParticleClass = PrtStdParticleClass::Create();
    if (!mEmitterClass || !mParticleClass || !def.BuildClasses(mEmitterClass, mParticleClass, KfxCallbacks()))
        return false;
    mGroup = def.group;
    mPriority = std::clamp(def.priority, 0, KEmitterDef::kMaxPriority);
    mPrototype = PrtStdAtomic::Create(mEmitterClass, nullptr);
    if (!mPrototype)
        return false;
    mPrototypeEmitter = PrtStdAtomic::GetEmitters(mPrototype);
    // The batch size is held between 1 and the particle maximum: a batch of 50 with at most 20
    // particles becomes 20, and 0 becomes 1.
    if (!PrtStdEmitter::SetParticleClass(mPrototypeEmitter, mParticleClass,
                                         std::max(1, std::min(def.batchSize, def.maxParticles))))
        return false;
    mPrototypeEmitter->radius = 0;
    def.InitEmitter(mPrototypeEmitter, &mLayout);
    // InitEmitter gave the prototype a texture reference of its own: its destruction
    // releases it, and every clone takes one more.
    if (PrtStdEmitterStd* s = PrtStdEmitter::GetStandard(mPrototypeEmitter); s && s->texture)
        mPrototypeEmitter->flags |= kPrtStdEmitterFlagFromStream;
    mZTest = def.zTest;
    mZWrite = def.zWrite;
    mTexturePerspective = def.texturePerspective;
    mCullMode = def.cullMode;
    mStartTime = def.startTime;
    mPool.mOwner = this;
    if (mCamera)
        mPool.SetCamera(mCamera);
    return true;
}

bool KEmitterClass::InitInstance(KEmitterStd* e)
{
    // Set before anything can fail, so the instance knows its class even when the rest is not
    // built.
    e->mClass = this;
    e->mForceUpdate = mForceUpdate;
    e->mVisible = mForceUpdate;
    if (!mPrototype)
        return false;
    Atomic* clone = Atomic::Clone(mPrototype);
    if (!clone)
        return false;
    PrtStdEmitter* emitter = PrtStdAtomic::GetEmitters(clone);
    Frame* frame = Frame::Create();
    PrtStdEmitterStd* s = emitter ? PrtStdEmitter::GetStandard(emitter) : nullptr;
    PrtStdTankBlock* block = emitter ? PrtStdEmitter::GetTankBlock(emitter) : nullptr;
    // The frame is not attached to the clone yet, so each is freed on its own here. After SetFrame
    // below, DestroyAtomic takes care of both.
    if (!frame || !s || !block)
    {
        if (frame)
            Frame::Destroy(frame);
        Atomic::Destroy(clone);
        return false;
    }
    Atomic::SetFrame(clone, frame);
    // A particle maximum of 0 gives no tank, and the instance then fails to build. The tank is
    // created with the property flags held in the emitter's tank block.
    Atomic* tank = s->maxParticles > 0 ? PTank::CreateAtomic(s->maxParticles, block->lockedProperties, 0) : nullptr;
    Frame* tankFrame = tank ? Frame::Create() : nullptr;
    if (!tankFrame)
    {
        if (tank)
            Atomic::Destroy(tank);
        DestroyAtomic(clone);
        return false;
    }
    Atomic::SetFrame(tank, tankFrame);
    if (!PrtStdEmitter::AttachPTank(emitter, tank))
    {
        // If the block already points at the tank, the tank is destroyed along with the clone;
        // freeing it here as well would destroy it twice.
        if (block->tank != tank)
        {
            Atomic::SetFrame(tank, nullptr);
            Frame::Destroy(tankFrame);
            Atomic::Destroy(tank);
        }
        DestroyAtomic(clone);
        return false;
    }
    // The tank must be attached first, because its constants are filled from the emitter's data.
    // BindAtomic follows and caches the finished blocks.
    SetupTank(emitter, tank);
    e->BindAtomic(clone, &mLayout);
    if (mCamera)
        e->SetCamera(mCamera);
    return true;
}

// Properties without per-particle storage in the tank get one constant value for the whole tank.
// Each group written here also sets its instance flag, which tells the tank that the values have
// changed.
void KEmitterClass::SetupTank(PrtStdEmitter* m, Atomic* tankAtomic)
{
    PTankRecord* record = PTank::Get(tankAtomic);
    PrtStdTankBlock* block = PrtStdEmitter::GetTankBlock(m);
    PrtStdEmitterStd* s = PrtStdEmitter::GetStandard(m);
    if (!record || !block || !s)
        return;
    PTankData& t = record->data;
    const uint32_t f = t.format.dataFlags;
    const KPropertyLayout& L = mLayout;
    char* data = PrtStdEmitter::Data(m);
    t.sourceBlend = block->sourceBlend;
    t.destBlend = block->destBlend;
    record->instanceFlags |= kPTankMarkBlend;
    t.vertexAlpha = L.definition[kDefTransparency] >= 0 ? 1 : 0;
    if ((f & kPTankUseCentre) && L.definition[kDefQuadCentre] >= 0)
    {
        std::memcpy(&t.centre, data + L.definition[kDefQuadCentre], sizeof t.centre);
        record->instanceFlags |= kPTankMarkCentre;
    }
    const int32_t* k = L.emitter[KTrackNumber::kConstraints];
    if (k[kConstraintUp] >= 0 && k[kConstraintRight] >= 0)
    {
        Vector u, r;
        std::memcpy(&u, data + k[kConstraintUp], sizeof u);
        std::memcpy(&r, data + k[kConstraintRight], sizeof r);
        t.matrix = Matrix{};
        t.matrix.right = r;
        t.matrix.up = u;
        // The third axis is the cross product of right and up: right (1, 0, 0) and up (0, 1, 0)
        // give at (0, 0, 1). It has unit length only if the two inputs are perpendicular unit
        // vectors.
        t.matrix.at = {r.y * u.z - r.z * u.y, r.z * u.x - r.x * u.z, r.x * u.y - r.y * u.x};
        record->instanceFlags |= kPTankConstantMatrix;
    }
    Geometry* g = tankAtomic->geometry;
    Material* material = g && g->materials.count > 0 ? g->materials.materials[0] : nullptr;
    if (!(f & kPTankColour))
        if (const float* colour = Value(m, L, KTrackNumber::kEmtColor))
        {
            const float* alpha = Value(m, L, KTrackNumber::kEmtAlpha);
            // The clamp keeps the float within the range of int32_t, as converting a larger value
            // would be undefined. The mask then wraps instead of saturating: 300 becomes 44 and -1
            // becomes 255.
            auto byte = [](float v) { return uint8_t(uint32_t(int32_t(std::clamp(v, -1e9f, 1e9f))) & 0xFF); };
            // An emitter without an alpha track is fully opaque.
            t.colour = {byte(colour[0]), byte(colour[1]), byte(colour[2]), alpha ? byte(alpha[0]) : uint8_t(255)};
            if (material)
                material->colour = t.colour;
            record->instanceFlags |= kPTankMarkConstantColour;
        }
    if (f & kPTankConstantTexCoords2)
    {
        t.texCoords[0] = s->texCoords[0];
        t.texCoords[1] = s->texCoords[1];
        record->instanceFlags |= kPTankMarkConstantTexCoords2;
    }
    if (!(f & kPTankSize))
        if (const float* size = Value(m, L, KTrackNumber::kEmtSize))
        {
            t.size = {size[0], size[1]};
            record->instanceFlags |= kPTankMarkConstantSize;
        }
    if (!(f & kPTankRotation))
        if (const float* rotation = Value(m, L, KTrackNumber::kEmtRot2d))
        {
            // The track holds degrees and the tank takes radians: 90 becomes about 1.5708.
            t.rotation = rotation[0] * kDegreesToRadians;
            record->instanceFlags |= kPTankMarkConstantRotation;
        }
    if (s->texture && material)
        Material::SetTexture(material, s->texture);
}

void KEmitterClass::SetCamera(Camera* camera)
{
    mCamera = camera;
    // The camera is also kept in mCamera, so instances built later receive it in InitInstance.
    mPool.SetCamera(camera);
}
