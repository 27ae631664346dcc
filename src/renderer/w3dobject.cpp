// Static objects, worlds and texture-library entries, and clump bounds.
#include "w3dobject.h"

#include "clump.h"
#include "frame.h"
#include "geometry.h"
#include "hbresource.h"
#include "hbstream.h"
#include "stream.h"
#include "texture.h"
#include "wanimatedtextureset.h"
#include "watomicowner.h"
#include "world.h"
#include "wrenderer.h"
#include "wrenderitem.h"
#include "wtexturemanager.h"
#include "wuvanimregistry.h"

#include <cmath>
#include <vector>

// Turns engine clumps, worlds and textures into resources the manager can create by type key,
// load, copy and free. An object's load reads a clump between opening and closing a texture
// dictionary, measures its sphere, then builds the render items that the scene hooks put on and
// take off the renderer's lists. Copies clone the clump but share one animation owner, so
// animations outlive the prototype while a copy still holds them. Destruction undoes the links in
// a fixed order, because children, attachments and render items all lean on the clump's frames or
// atomics.
HB_DEFINE_CLASS_DESC(W3dObject, W3dNode);
HB_DEFINE_CLASS_DESC(W3dWorld, HbRoot);

namespace
{
// Runs during static initialisation, before main; the int exists only to give the lambda something
// to initialise. Without a manager at that moment the three keys stay unregistered.
[[maybe_unused]] const int sRegistered = []() -> int
{
    if (HbResourceManager* manager = HbResourceManager::Instance())
    {
        manager->RegisterType("WO", []() -> HbRoot* { return W3dObject::Create(); });
        manager->RegisterType("WW", []() -> HbRoot* { return W3dWorld::Create(); });
        manager->RegisterType("TEX", []() -> HbRoot* { return WTextureLibObject::Create(); });
    }
    return 1;
}();

constexpr uint32_t kClumpChunk = 16;
constexpr uint32_t kWorldChunk = 11;

// Null for a null engine stream or a stream of another kind; both loaders treat that as a failed
// read.
Stream* EngineStreamOf(HbStream* stream)
{
    HbResourceStream* resource = HbResourceStream::From(stream);
    return resource ? resource->GetEngineStream() : nullptr;
}

// Passed through the clump walk's void pointer. The points belong to the caller; outside voids the
// whole measurement, not just one atomic.
struct BoundsWalk
{
    Frame* root;
    std::vector<Vector>* points;
    bool outside;
};

/// The product of the atomic's frame and its ancestors below the clump's frame, each taken
/// orthonormal (copies: the model keeps its own matrices). False when the clump's frame is
/// not reached.
bool ToClumpSpace(Frame* frame, Frame* root, Matrix* out)
{
    Matrix total;
    total.right = {1, 0, 0};
    total.up = {0, 1, 0};
    total.at = {0, 0, 1};
    total.pos = {0, 0, 0};
    total.flags = kMatrixIdentity | kMatrixOrthonormal;
    // Goes from the atomic's frame upwards, multiplying each parent on the right, and stops before
    // root: an atomic hung directly on the clump's frame keeps the identity. With pure
    // translations, a frame at (1,0,0) under one at (0,2,0) gives (1,2,0).
    for (Frame* f = frame; f != root; f = f->parent)
    {
        // Walked past the top of the hierarchy without meeting root.
        if (!f)
            return false;
        // Orthonormalising drops any scale in a frame, so a scaled part is measured at its
        // unscaled size.
        Matrix ortho, product;
        Matrix::Orthonormalize(&ortho, &f->modelling);
        Matrix::Multiply(&product, &total, &ortho);
        total = product;
    }
    *out = total;
    return true;
}

Atomic* CollectPoints(Atomic* atomic, void* data)
{
    auto* walk = static_cast<BoundsWalk*>(data);
    Matrix m;
    if (!ToClumpSpace(atomic->object.frame, walk->root, &m))
    {
        // The flag tells the caller that the walk was cut short; the points gathered so far would
        // give too small a sphere.
        walk->outside = true;
        return nullptr;
    }
    Geometry* geometry = atomic->geometry;
    // An atomic with nothing to measure is skipped and the walk goes on. Only the first morph
    // target counts.
    if (!geometry || geometry->numVertices <= 0 || !geometry->morphTargets || !geometry->morphTargets[0].positions)
        return atomic;
    const Vector* positions = geometry->morphTargets[0].positions;
    for (int32_t i = 0; i < geometry->numVertices; ++i)
    {
        const Vector& p = positions[i];
        walk->points->push_back({p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
                                 p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
                                 p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z});
    }
    return atomic;
}

// Squared, so comparisons need no square root.
float Distance2(const Vector& a, const Vector& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The flag sits on the geometry, so every atomic sharing that geometry is affected.
Atomic* ClearAtomicLighting(Atomic* atomic, void*)
{
    if (atomic->geometry)
        atomic->geometry->flags &= ~kGeometryLight;
    return atomic;
}

// Returns the atomic whether or not it was in a world, so the walk reaches the rest.
Atomic* ForgetWorld(Atomic* atomic, void*)
{
    if (World* world = Atomic::GetWorld(atomic))
        World::RemoveAtomic(world, atomic);
    return atomic;
}
} // namespace

// Builds a sphere in two passes: a first guess from the most distant pair of axis extremes, then
// growth over each point left outside. The result encloses the points but need not be the smallest
// sphere. On 0 the output is untouched, which SetClump relies on to keep its old bounds.
int32_t ClumpComputeBounds(Clump* clump, Sphere* sphere)
{
    if (!clump || !clump->frame)
        return 0;
    std::vector<Vector> points;
    BoundsWalk walk = {clump->frame, &points, false};
    Clump::ForAllAtomics(clump, CollectPoints, &walk);
    if (walk.outside || points.empty())
        return 0;
    // The extreme points of each axis; the first wins a tie.
    size_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    auto axis = [](const Vector& v, int32_t a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; };
    for (size_t i = 1; i < points.size(); ++i)
        for (int32_t a = 0; a < 3; ++a)
        {
            if (axis(points[i], a) < axis(points[lo[a]], a))
                lo[a] = i;
            if (axis(points[i], a) > axis(points[hi[a]], a))
                hi[a] = i;
        }
    float span[3];
    // The full distance between the two extreme points, not just their extent along the axis. A
    // single point gives 0 and thus a sphere of radius 0.
    for (int32_t a = 0; a < 3; ++a)
        span[a] = Distance2(points[lo[a]], points[hi[a]]);
    // Y must beat x strictly and z must beat both, so ties go to the earlier axis.
    int32_t pick = span[1] > span[0] ? 1 : 0;
    if (span[2] > span[0] && span[2] > span[1])
        pick = 2;
    const Vector& a = points[lo[pick]];
    const Vector& b = points[hi[pick]];
    Vector centre = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    float radius = std::sqrt(span[pick]) * 0.5f;
    for (const Vector& p : points)
    {
        const float d2 = Distance2(p, centre);
        if (d2 <= radius * radius)
            continue;
        // Here d exceeds the radius, so it is above zero and the divisions below are sound.
        const float d = std::sqrt(d2);
        // The new sphere touches the point and the old sphere's far side. With (0,0,0), (4,0,0)
        // and (2,3,0), the x pair gives centre (2,0,0) and radius 2; the third point has d = 3, so
        // the radius becomes 2.5 and the centre (2,0.5,0).
        const float grown = (radius + d) * 0.5f;
        centre = {(grown * centre.x + (d - grown) * p.x) / d, (grown * centre.y + (d - grown) * p.y) / d,
                  (grown * centre.z + (d - grown) * p.z) / d};
        radius = grown;
    }
    sphere->centre = centre;
    sphere->radius = radius;
    return 1;
}

namespace
{
// What a resource's load registered goes with the resource: the level's, kept over its entries,
// go with its group at the mission's end, a sector's with the sector's group at every leave.
// An object's copies share it: they show the prototype's materials.
void ReleaseAnimations(AnimationOwner& owner)
{
    // The shared registrations go only when DropAnimationOwner answers true. The caller's handle
    // is zeroed in either case, so a second call does nothing.
    if (owner && DropAnimationOwner(owner))
    {
        UVAnimRelease(owner);
        if (WRenderer* renderer = WRenderer::Existing())
            if (WAnimatedTextureSet* set = renderer->GetAnimatedTextures())
                set->ReleaseOwner(owner);
    }
    owner = 0;
}
} // namespace

// ---- Static objects ---------------------------------------------------------------------------------

W3dObject::W3dObject()
{
    // The base starts both layers at kNoRenderLayer, which would keep opaque items off the lists
    // and bar the node from fading.
    SetRenderLayer(2);
    SetFadeRenderLayer(3);
}

W3dObject* W3dObject::Create()
{
    return new W3dObject();
}

W3dObject::~W3dObject()
{
    ReleaseAnimations(mAnimations);
    // Attachments go before the frames they may hang their own under.
    ReleaseAttachments();
    ClearMoveCollisionSet();
    ClearShootCollisionSet();
    // Must happen while the clump lives: RemoveChild unhooks each child's frame from the clump's
    // frame and gives back the reference. The base destructor only empties the list.
    DetachAllChildren();
    // Items refer to the clump's atomics: they leave their lists before the clump goes.
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->RemoveFromRenderLists(this);
    if (mClump)
    {
        // Atomics may be in a world on their own account, so each is taken out before the clump
        // itself.
        Clump::ForAllAtomics(mClump, ForgetWorld, nullptr);
        if (World* world = Clump::GetWorld(mClump))
            World::RemoveClump(world, mClump);
        // Otherwise the parent frame would keep a link to a destroyed one.
        if (mClump->frame && mClump->frame->parent)
            Frame::RemoveChild(mClump->frame);
        // A clump loaded and gone before the next level preparation is not measured.
        WRenderer::UnregisterClump(mClump);
        Clump::Destroy(mClump);
        mClump = nullptr;
    }
}

// Null until a clump is set. AddChild reads the child's frame directly, so an object needs its
// clump before it is hung in the tree.
Frame* W3dObject::GetEngineFrame()
{
    return mClump ? mClump->frame : nullptr;
}

// The object takes ownership: its destructor destroys the clump. If no bounds can be computed,
// mBounds keeps its earlier value.
void W3dObject::SetClump(Clump* clump)
{
    mClump = clump;
    if (!clump)
        return;
    Sphere bounds;
    if (ClumpComputeBounds(clump, &bounds))
        mBounds = bounds;
    ClumpSetOwnerNode(clump, this);
    Clump::ForAllAtomics(clump, ClearAtomicLighting, nullptr);
}

// The texture dictionary is open before the clump is read and closed on both paths, so Begin and
// End stay paired. After a failure the new animation owner stays in mAnimations until the next
// Load or the destructor releases it.
int W3dObject::Load(HbStream* stream, const char* name)
{
    ReleaseAnimations(mAnimations);
    mAnimations = NewAnimationOwner();
    LoadUVAnimations(name);
    WTextureManager* textures = WTextureManager::Instance();
    if (textures)
        textures->BeginDictionary(name, 0);
    Stream* engine = EngineStreamOf(stream);
    Clump* clump = nullptr;
    if (engine && Stream::FindChunk(engine, kClumpChunk, nullptr, nullptr))
        clump = Clump::StreamRead(engine);
    if (!clump)
    {
        if (textures)
            textures->EndDictionary(name);
        // The dictionary read for this resource must not reach the next one's materials.
        UVAnimAbandonPending();
        return 0;
    }
    SetClump(clump);
    if (WRenderer* renderer = WRenderer::Existing())
        if (WAnimatedTextureSet* set = renderer->GetAnimatedTextures())
            set->LoadForObject(name, this, mAnimations);
    if (textures)
        textures->EndDictionary(name);
    UVAnimAttachToClump(clump, mAnimations);
    SetFlags(GetFlags() | kVisible);
    // Needs the clump in place, since the items refer to its atomics.
    RenderItemList::Build(this, clump);
    WRenderer::RegisterClump(clump);
    return 1;
}

// Returns 1 even without a clump: the matrix has been read from the stream and there is just
// nothing to place.
int W3dObject::ReadChunks(HbMChunkStream* stream)
{
    Matrix matrix;
    if (!HbReadMatrix(stream, matrix))
        return 0;
    if (mClump && mClump->frame)
    {
        mClump->frame->modelling = matrix;
        // The flags read with the matrix could claim identity or orthonormality that it lacks;
        // zero claims nothing. UpdateObjects then tells the engine that the frame, written
        // directly here, has changed.
        mClump->frame->modelling.flags = 0;
        Frame::UpdateObjects(mClump->frame);
    }
    return 1;
}

int W3dObject::CloneInto(HbRoot** target)
{
    auto* copy = target ? HbCastTo<W3dObject>(*target) : nullptr;
    if (!copy)
        return 0;
    int result = 0;
    Clump* clump = mClump ? Clump::Clone(mClump) : nullptr;
    if (clump)
    {
        // The copy enters a scene by itself later, so it must not start out in a world.
        if (World* world = Clump::GetWorld(clump))
            World::RemoveClump(world, clump);
        if (clump->frame)
        {
            // The prototype's placement is not inherited; ReadChunks gives the copy its own.
            Frame::SetIdentity(clump->frame);
        }
        copy->mClump = clump;
        copy->mBounds = mBounds;
        // Sharing instead of making a new owner keeps the animations alive until the last holder
        // lets go.
        copy->mAnimations = ShareAnimationOwner(mAnimations);
        ClumpSetOwnerNode(clump, copy);
        result = 1;
    }
    RenderItemList::Build(copy, copy->mClump);
    return result;
}

void W3dObject::ForAllClumps(ClumpFunction fn, void* user)
{
    // One clump at most, so the callback's answer has nothing to stop.
    if (mClump)
        fn(this, mClump, user);
}

namespace
{
// Serves both walks: each fills in its own callback and leaves the other null.
struct AtomicWalk
{
    W3dNode* node;
    W3dNode::AtomicFunction atomicFn;
    W3dNode::FrameFunction frameFn;
    void* user;
    bool stopped;
};

Atomic* VisitAtomic(Atomic* atomic, void* data)
{
    auto* walk = static_cast<AtomicWalk*>(data);
    if (walk->atomicFn(walk->node, atomic, walk->user) == 0)
    {
        walk->stopped = true;
        return nullptr;
    }
    return atomic;
}

// Reports a frame per atomic, so a frame carrying several atomics comes up several times and one
// carrying none is not reported.
Atomic* VisitAtomicFrame(Atomic* atomic, void* data)
{
    auto* walk = static_cast<AtomicWalk*>(data);
    if (walk->frameFn(walk->node, atomic->object.frame, walk->user) == 0)
        return nullptr;
    return atomic;
}
} // namespace

void W3dObject::ForAllAtomics(AtomicFunction fn, void* user)
{
    if (!mClump)
        return;
    AtomicWalk walk = {this, fn, nullptr, user, false};
    Clump::ForAllAtomics(mClump, VisitAtomic, &walk);
}

void W3dObject::ForAllFrames(FrameFunction fn, void* user)
{
    if (!mClump || !mClump->frame)
        return;
    // The clump's frame goes first, and a 0 here stops before the atomics' frames. It can come
    // again if an atomic hangs on it.
    if (fn(this, mClump->frame, user) == 0)
        return;
    AtomicWalk walk = {this, nullptr, fn, user, false};
    Clump::ForAllAtomics(mClump, VisitAtomicFrame, &walk);
}

// The items are listed only while the node is in a scene; OnRemoveFromWorld is the counterpart.
void W3dObject::OnAddToWorld()
{
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->AddToRenderLists(this, GetRenderLayer());
}

void W3dObject::OnRemoveFromWorld()
{
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->RemoveFromRenderLists(this);
}

// ---- Worlds ------------------------------------------------------------------------------------------

W3dWorld* W3dWorld::Create()
{
    return new W3dWorld();
}

W3dWorld::~W3dWorld()
{
    ReleaseAnimations(mAnimations);
    SetWorld(nullptr);
}

// Takes ownership and destroys the world held before, except when handed the same one again; null
// just frees it.
void W3dWorld::SetWorld(World* world)
{
    if (mWorld && mWorld != world)
        World::Destroy(mWorld);
    mWorld = world;
}

int W3dWorld::Load(HbStream* stream, const char* name)
{
    ReleaseAnimations(mAnimations);
    mAnimations = NewAnimationOwner();
    LoadUVAnimations(name);
    WTextureManager* textures = WTextureManager::Instance();
    if (textures)
        textures->BeginDictionary(name, 0);
    Stream* engine = EngineStreamOf(stream);
    World* world = nullptr;
    if (engine && Stream::FindChunk(engine, kWorldChunk, nullptr, nullptr))
        world = World::StreamRead(engine);
    int result = 0;
    if (world)
    {
        // Replaced only after a successful read, so a failed load leaves the held world in place.
        SetWorld(world);
        if (WRenderer* renderer = WRenderer::Existing())
            if (WAnimatedTextureSet* set = renderer->GetAnimatedTextures())
                set->LoadForWorld(name, world, mAnimations);
        result = 1;
    }
    if (textures)
        textures->EndDictionary(name);
    // The animations read for this name are either attached or abandoned, so none wait for the
    // next resource's materials.
    if (world)
        UVAnimAttachToWorld(world, mAnimations);
    else
        UVAnimAbandonPending();
    return result;
}

int W3dWorld::WriteChunks(HbMChunkStream* stream)
{
    // Only a chunk stream that is also a resource stream carries an engine stream to write to.
    HbResourceStream* resource = dynamic_cast<HbResourceStream*>(stream);
    Stream* engine = resource ? resource->GetEngineStream() : nullptr;
    if (!engine || !mWorld)
        return 0;
    return World::StreamWrite(mWorld, engine) ? 1 : 0;
}

// ---- Texture-library entries ------------------------------------------------------------------------

WTextureLibObject* WTextureLibObject::Create()
{
    return new WTextureLibObject();
}

WTextureLibObject::~WTextureLibObject()
{
    if (mTexture)
        Texture::Destroy(mTexture);
    mTexture = nullptr;
}

// The stream is not read: the entry is just a name, looked up in the texture manager. The result
// is 0 when no texture is found.
int WTextureLibObject::Load(HbStream*, const char* name)
{
    mName = name ? name : "";
    WTextureManager* manager = WTextureManager::Instance();
    mTexture = manager ? manager->GetTexture(mName.c_str()) : nullptr;
    return mTexture ? 1 : 0;
}

int WTextureLibObject::CloneInto(HbRoot** target)
{
    // The cast is unchecked, so the target must be a texture-library entry.
    auto* copy = target ? static_cast<WTextureLibObject*>(*target) : nullptr;
    WTextureManager* manager = WTextureManager::Instance();
    // Looks the texture up again by name, so the copy gets its own hold on it. This comes before
    // the old one is given up, and a failed lookup leaves the copy unchanged.
    Texture* texture = manager && copy ? manager->GetTexture(mName.c_str()) : nullptr;
    if (!texture)
        return 0;
    copy->mName = mName;
    if (copy->mTexture)
        Texture::Destroy(copy->mTexture);
    copy->mTexture = texture;
    return 1;
}
