// Collision volumes and the trees of a node's collision sets.
#include "w3dcollision.h"

#include "clump.h"
#include "frame.h"
#include "geometry.h"
#include "hbmemory.h"
#include "material.h"
#include "w3dnode.h"
#include "world.h"
#include "wscene.h"

#include <cfloat>

namespace
{
// A null object gives null, which sends CreateForNode on to the node's own frame.
Frame* EngineObjectFrame(void* object)
{
    if (!object)
        return nullptr;
    // Clumps, cameras and lights all begin with their type byte and their frame.
    if (*static_cast<uint8_t*>(object) == Clump::kObjectType)
        return static_cast<Clump*>(object)->frame;
    return static_cast<FrameObject*>(object)->frame;
}

// Adapts the node walk's callback to the two-argument form volumes use. user is the pair that
// W3dCollisionNode::ForAllAtomics keeps on its stack for the length of the walk.
int32_t CollectAtomic(W3dNode*, Atomic* atomic, void* user)
{
    auto* call = static_cast<std::pair<void (*)(Atomic*, void*), void*>*>(user);
    call->first(atomic, call->second);
    return 1;
}

void AddAtomicToWorld(Atomic* atomic, void* world)
{
    World::AddAtomic(static_cast<World*>(world), atomic);
}

// Asks the atomic itself which world holds it, so no scene is needed and an atomic in no world is
// passed over.
void RemoveAtomicFromWorld(Atomic* atomic, void*)
{
    if (World* world = Atomic::GetWorld(atomic))
        World::RemoveAtomic(world, atomic);
}

void ApplyMaskTo(Atomic* atomic, void* mask)
{
    AtomicSetCollisionMask(atomic, *static_cast<uint8_t*>(mask));
}

void DetachFrame(Frame* frame)
{
    if (frame && frame->parent)
        Frame::RemoveChild(frame);
}

// AddChild copies the tree pointer its parent has at that moment, so a subtree built before it is
// given to a tree is stamped here.
void SetTreeInSubtree(W3dCollisionNode* volume, W3dCollisionTree* tree)
{
    for (W3dCollisionNode* v = volume; v; v = W3dCollisionNode::NextInSubtree(volume, v))
        v->tree = tree;
}

void AddSubtreeToWorld(W3dCollisionNode* volume, WScene* scene)
{
    for (W3dCollisionNode* v = volume; v; v = W3dCollisionNode::NextInSubtree(volume, v))
        v->AddToWorld(scene);
}

W3dCollisionNode* FirstLeaf(W3dCollisionNode* volume)
{
    while (volume->children.GetCount() > 0)
        volume = static_cast<W3dCollisionNode*>(volume->children[0]);
    return volume;
}

/// Children before their parent, in order.
void RemoveSubtreeFromWorld(W3dCollisionNode* volume, WScene* scene)
{
    // A root R with children A (child C) and B leaves in the order C, A, B, R.
    W3dCollisionNode* v = FirstLeaf(volume);
    for (;;)
    {
        v->RemoveFromWorld(scene);
        W3dCollisionNode* parent = v->parent;
        // Tested before the siblings are looked at, so the walk stays inside the subtree even when
        // volume itself has a parent with further children.
        if (v == volume || !parent)
            return;
        const int32_t count = parent->children.GetCount();
        int32_t i = 0;
        while (i < count && parent->children[i] != v)
            ++i;
        v = i + 1 < count ? FirstLeaf(static_cast<W3dCollisionNode*>(parent->children[i + 1])) : parent;
    }
}

// Switching off applies 0 to the atomics but leaves v->mask as it was, so switching on again
// brings the same masks back.
void MaskSubtree(W3dCollisionNode* volume, bool on)
{
    for (W3dCollisionNode* v = volume; v; v = W3dCollisionNode::NextInSubtree(volume, v))
        v->ApplyMask(on ? v->mask : 0);
}

// The record behind GetWorldSphere. The next call overwrites it, so a caller that goes on to other
// volumes copies it first, as TestVolume does.
Sphere gWorldSphere;
} // namespace

void AtomicSetCollisionMask(Atomic* atomic, uint8_t mask)
{
    if (mask)
        atomic->object.flags |= kAtomicCollisionTest;
    else
        atomic->object.flags &= uint8_t(~kAtomicCollisionTest);
    atomic->object.flags &= uint8_t(~kAtomicRender);
    // The bits gather in the material: 0x04 and then 0x10 leave 0x14 in a green byte that was 0,
    // and a mask of 0 takes none away. Other atomics sharing the material carry them too.
    Geometry* geometry = atomic->geometry;
    if (geometry && geometry->materials.count > 0 && geometry->materials.materials[0])
        geometry->materials.materials[0]->colour.green |= mask;
}

// ---- Volumes ------------------------------------------------------------------------------------------------

Sphere* W3dCollisionNode::NewSphere(const Sphere& sphere)
{
    auto* record = static_cast<Sphere*>(HbHeapAlloc(sizeof(Sphere)));
    if (record)
        *record = sphere;
    return record;
}

// On a null return nothing has been taken over: the frame and the sphere are still the caller's. A
// frame sphere has no atomics, so joining the world here just sets inWorld.
W3dCollisionNode* W3dCollisionNode::CreateForFrame(Frame* frame, Sphere* sphere, WScene* scene, bool borrowed)
{
    auto* volume = new W3dCollisionNode();
    if (!volume)
        return nullptr;
    volume->kind = borrowed ? kFrameSphere | kBorrowedSphere : kFrameSphere;
    volume->frame = frame;
    volume->sphere = sphere;
    volume->AddToWorld(scene);
    return volume;
}

W3dCollisionNode* W3dCollisionNode::CreateForAtomic(Atomic* atomic, WScene* scene)
{
    auto* volume = new W3dCollisionNode();
    if (!volume)
        return nullptr;
    volume->kind = kAtomic;
    volume->atomic = atomic;
    // With several morph targets the sphere depends on the interpolation, so it is brought up to
    // date before the volume points at it.
    if (atomic->geometry && atomic->geometry->numMorphTargets > 1)
        Atomic::InterpolateBoundingSphere(atomic);
    volume->sphere = &atomic->boundingSphere;
    // Just a frame of the atomic's own is marked as owned; a clump's frame is borrowed for placing
    // and must outlive the volume's use of it.
    if (atomic->object.frame)
    {
        volume->frame = atomic->object.frame;
        volume->kind |= kOwnsFrame;
    }
    else if (atomic->clump)
        volume->frame = atomic->clump->frame;
    volume->AddToWorld(scene);
    return volume;
}

W3dCollisionNode* W3dCollisionNode::CreateForNode(W3dNode* node, WScene* scene)
{
    auto* volume = new W3dCollisionNode();
    if (!volume)
        return nullptr;
    volume->kind = kNode;
    volume->node = node;
    node->AddRef();
    // A node without an engine object (a plain frame node) is placed by its own frame.
    volume->frame = EngineObjectFrame(node->GetEngineObject());
    if (!volume->frame)
        volume->frame = node->GetEngineFrame();
    // Points at the node's own record, which the destructor leaves alone because it frees a sphere
    // just for kFrameSphere volumes. The reference taken above keeps the node while the volume
    // uses it.
    volume->sphere = const_cast<Sphere*>(node->GetBoundingSphere());
    volume->AddToWorld(scene);
    return volume;
}

W3dCollisionNode::~W3dCollisionNode()
{
    if (parent)
    {
        HbPtrArray& siblings = parent->children;
        for (int32_t i = 0; i < siblings.GetCount(); ++i)
            if (siblings[i] == this)
            {
                // The later siblings move down one place, which keeps their order; the walks find
                // the next sibling by its index.
                for (int32_t j = i; j + 1 < siblings.GetCount(); ++j)
                    siblings[j] = siblings[j + 1];
                siblings.SetSize(siblings.GetCount() - 1);
                break;
            }
        parent = nullptr;
    }
    if (tree)
        tree->ForgetRoot(this);
    // Out of whatever world holds the atomics, scene or not.
    if (inWorld)
    {
        // Must come before the atomic is destroyed or the node released below, since both are
        // still needed to reach the atomics.
        ForAllAtomics(RemoveAtomicFromWorld, nullptr);
        inWorld = 0;
    }
    if (kind & kFrameSphere)
    {
        DetachFrame(frame);
        if (frame)
            Frame::Destroy(frame);
        if (!(kind & kBorrowedSphere))
            HbHeapFree(sphere);
    }
    else if (kind & kAtomic)
    {
        Frame* owned = (kind & kOwnsFrame) ? frame : nullptr;
        if (atomic)
        {
            // Taken out of its clump first, so that the clump is not left listing a destroyed
            // atomic. An owned frame goes last, after the atomic that was attached to it.
            if (atomic->clump)
                Clump::RemoveAtomic(atomic->clump, atomic);
            Atomic::Destroy(atomic);
        }
        if (owned)
        {
            DetachFrame(owned);
            Frame::Destroy(owned);
        }
    }
    else if ((kind & kNode) && node)
        node->Release();
    frame = nullptr;
    sphere = nullptr;
}

void W3dCollisionNode::DestroySubtree(W3dCollisionNode* volume)
{
    if (!volume)
        return;
    // Down to the last leaf, which leaves its parent's children as it goes; then on from
    // that parent. No recursion: a tree may be as deep as a script's list is long.
    W3dCollisionNode* v = volume;
    for (;;)
    {
        while (v->children.GetCount() > 0)
            v = static_cast<W3dCollisionNode*>(v->children[v->children.GetCount() - 1]);
        // The parent and the end test are read before the delete, after which v may not be
        // touched. The destructor unlinks v, so the parent's count falls and the loop ends. R with
        // A (child C) and B goes B, C, A, R.
        W3dCollisionNode* parent = v->parent;
        const bool last = v == volume;
        delete v;
        if (last || !parent)
            return;
        v = parent;
    }
}

W3dCollisionNode* W3dCollisionNode::NextInSubtree(const W3dCollisionNode* root, W3dCollisionNode* at, bool descend)
{
    if (!at)
        return nullptr;
    if (descend && at->children.GetCount() > 0)
        return static_cast<W3dCollisionNode*>(at->children[0]);
    // Climbs until an ancestor has a next sibling, and stops at root so that root's own siblings
    // are not visited. With R over A (child C) and B, A leads to C, or to B when descend is false,
    // and B leads to null.
    while (at != root && at->parent)
    {
        W3dCollisionNode* parent = at->parent;
        const int32_t count = parent->children.GetCount();
        int32_t i = 0;
        while (i < count && parent->children[i] != at)
            ++i;
        if (i + 1 < count)
            return static_cast<W3dCollisionNode*>(parent->children[i + 1]);
        at = parent;
    }
    return nullptr;
}

// When the array cannot grow, the child stays unlinked and remains the caller's. Volumes already
// below the child keep their old depth and tree; SetRoot later renews the tree but not the depth.
void W3dCollisionNode::AddChild(W3dCollisionNode* child)
{
    if (children.Add(child) < 0)
        return;
    child->parent = this;
    child->depth = depth + 1;
    child->tree = tree;
}

const Sphere* W3dCollisionNode::GetWorldSphere() const
{
    if (kind & kAtomic)
        gWorldSphere = *Atomic::GetWorldBoundingSphere(atomic);
    else
    {
        // The centre goes through the frame's world matrix but the radius is taken as it is, so a
        // scale in the frame does not change it. Both sphere and frame must be set here.
        gWorldSphere.radius = sphere->radius;
        Vector::TransformPoint(&gWorldSphere.centre, &sphere->centre, Frame::GetWorldMatrix(frame));
    }
    return &gWorldSphere;
}

void W3dCollisionNode::ForAllAtomics(void (*fn)(Atomic* atomic, void* user), void* user) const
{
    if ((kind & kAtomic) && atomic)
        fn(atomic, user);
    else if ((kind & kNode) && node)
    {
        std::pair<void (*)(Atomic*, void*), void*> call{fn, user};
        node->ForAllAtomics(CollectAtomic, &call);
    }
}

void W3dCollisionNode::ApplyMask(uint8_t value)
{
    ForAllAtomics(ApplyMaskTo, &value);
}

void W3dCollisionNode::AddMask(uint8_t value)
{
    ApplyMask(value);
    mask |= value;
}

void W3dCollisionNode::AddToWorld(WScene* scene)
{
    // Without a world inWorld stays 0, so a later call can still add the atomics; once it is 1,
    // further calls do nothing.
    World* world = scene ? scene->GetMainWorld() : nullptr;
    if (inWorld || !world)
        return;
    ForAllAtomics(AddAtomicToWorld, world);
    inWorld = 1;
}

void W3dCollisionNode::RemoveFromWorld(WScene* scene)
{
    if (!inWorld || !scene)
        return;
    ForAllAtomics(RemoveAtomicFromWorld, nullptr);
    inWorld = 0;
}

// ---- Trees ------------------------------------------------------------------------------------------------

void W3dCollisionTree::AddNode(W3dCollisionNode* volume)
{
    mNodes.Add(volume);
}

void W3dCollisionTree::SetRoot(W3dCollisionNode* root)
{
    W3dCollisionNode* old = mRoot;
    // Cleared first, and the old root's tree pointer with it, so that the destructors run by
    // DestroySubtree find nothing to change here. Setting the present root again destroys nothing
    // and just stamps its subtree anew.
    mRoot = nullptr;
    if (old && old != root)
    {
        old->tree = nullptr;
        W3dCollisionNode::DestroySubtree(old);
    }
    mRoot = root;
    if (root)
        SetTreeInSubtree(root, this);
}

void W3dCollisionTree::Clear()
{
    // The unowned pointers are dropped before the root goes, as they may name frames or atomics
    // that its volumes are about to destroy. The enabled flag is kept.
    mNodes.RemoveAll();
    mElementFrames.RemoveAll();
    mEyeFrame = nullptr;
    mShootAtomic = nullptr;
    mAimFrame = nullptr;
    SetRoot(nullptr);
}

void W3dCollisionTree::SetEnabled(int32_t on)
{
    // Reaches the volumes in the tree at this moment; one added later keeps the atomic flags it
    // came with.
    mEnabled = on;
    if (mRoot)
        MaskSubtree(mRoot, on != 0);
}

void W3dCollisionTree::AddToWorld(WScene* scene)
{
    if (mRoot)
        AddSubtreeToWorld(mRoot, scene);
}

void W3dCollisionTree::RemoveFromWorld(WScene* scene)
{
    if (mRoot && scene)
        RemoveSubtreeFromWorld(mRoot, scene);
}

bool NodeHasBody(W3dNode* node, const W3dCollisionTree& set)
{
    if (!node)
        return false;
    if (set.GetRoot())
        return true;
    bool geometry = false;
    node->ForAllAtomics(
        [](W3dNode*, Atomic*, void* user)
        {
            *static_cast<bool*>(user) = true;
            // One atomic settles the answer, so the callback returns 0 instead of the 1 with which
            // CollectAtomic asks for more.
            return int32_t(0);
        },
        &geometry);
    return geometry;
}
