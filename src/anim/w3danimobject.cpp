// The animated model node and its description reader.
#include "w3danimobject.h"

#include "clump.h"
#include "frame.h"
#include "geometry.h"
#include "hbdatamanager.h"
#include "hbresource.h"
#include "rdmodel.h"
#include "rdnameidtable.h"
#include "rdskeleton.h"
#include "watomicowner.h"
#include "wrenderer.h"
#include "wrenderitem.h"
#include "wscene.h"
#include "wshadows.h"

#include <string>

// Puts a skinned, animated model into the scene and lets other nodes hang on its bones.
// LoadDescription finds a description by model id, gives the motor its skeleton and model, and
// applies the lighting, shadow, collision and hit-sphere settings. OnAddToWorld enters the node
// with the shadows, the renderer and the scene, OnRemoveFromWorld takes it out again, and Update
// drives the motor. The motor's root frame hangs under the node's own frame, with spheres and
// attached nodes under bone frames, and this nesting decides the order of the teardown.
HB_DEFINE_CLASS_DESC(W3dAnimObject, W3dNode);

namespace
{

// The pointer serves only as a yes or no: null clears the flag, anything else sets it. The flag
// belongs to the geometry, so atomics that share one change together. Returning the atomic keeps
// the walk going.
Atomic* SetAtomicLighting(Atomic* atomic, void* on)
{
    if (atomic->geometry)
    {
        if (on)
            atomic->geometry->flags |= kGeometryLight;
        else
            atomic->geometry->flags &= ~kGeometryLight;
    }
    return atomic;
}

Atomic* SetAtomicCollision(Atomic* atomic, void* on)
{
    // Unlike the lighting flag, this one sits on the atomic itself, so other atomics with the same
    // geometry are unaffected.
    if (on)
        atomic->object.flags |= kAtomicCollisionTest;
    else
        atomic->object.flags &= uint8_t(~kAtomicCollisionTest);
    return atomic;
}

/// The frame of a bone named in the description, or null when the name or the bone is unknown.
Frame* NamedBoneFrame(RdAnimMotor& motor, const std::string& boneName)
{
    NameIdTable* bones = NameIdTable::Bones();
    // Id 0 is the tables' "unknown" entry: an unknown name must not find a node numbered 0.
    const int32_t id = bones ? bones->FindIdByName(boneName.c_str()) : 0;
    return id != 0 ? motor.GetBoneFrame(id) : nullptr;
}

// Does nothing for a null frame or one without a parent, so callers need no check of their own.
void DetachFrame(Frame* frame)
{
    if (frame && frame->parent)
        Frame::RemoveChild(frame);
}

} // namespace

Vector ShootSphere::GetWorldCentre() const
{
    if (!ownFrame)
        return {0, 0, 0};
    // ReadSphere puts the offset into this frame and hangs it under the bone, so the position
    // follows the animation without further sums.
    return Frame::GetWorldMatrix(ownFrame)->pos;
}

// ---- Life ------------------------------------------------------------------------------------------

W3dAnimObject::W3dAnimObject() : mMotor(this), mOwnFrame(Frame::Create())
{
    // The motor reports through this member instead of setting node flags itself; Update collects
    // the bits.
    mMotor.SetOwnerFlags(&mMotorFlags);
    mHeadSphere.ownFrame = Frame::Create();
    mHeartSphere.ownFrame = Frame::Create();
    // Moving the node's own frame now moves the whole model, because the motor's root is its
    // child.
    if (mOwnFrame && mMotor.GetRootFrame())
        Frame::AddChild(mOwnFrame, mMotor.GetRootFrame());
    SetFlags(GetFlags() & ~kReadyToDraw);
    SetRenderLayer(1);
    SetFadeRenderLayer(4);
}

W3dAnimObject* W3dAnimObject::Create()
{
    auto* node = new W3dAnimObject();
    // A constructor cannot return a failure, so the four frames are checked here. The destructor
    // copes with any of them being null, which makes the delete valid on a half-built node.
    if (node && (!node->mOwnFrame || !node->mMotor.GetRootFrame() || !node->mHeadSphere.ownFrame ||
                 !node->mHeartSphere.ownFrame))
    {
        delete node;
        return nullptr;
    }
    return node;
}

W3dAnimObject::~W3dAnimObject()
{
    // Attachments go before the frames they may hang their own under.
    ReleaseAttachments();
    DetachAllChildren();
    ClearMoveCollisionSet();
    ClearShootCollisionSet();
    // Items point at the model's atomics: they leave their lists before the model goes.
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->RemoveFromRenderLists(this);
    // A shadow record must not outlive the clump it draws.
    if (GetShadowId() != -1)
    {
        WShadows::Remove(GetShadowId());
        SetShadowId(-1);
    }
    // The bone map holds a reference of its own to each node, so these are still alive after
    // DetachAllChildren above.
    DetachAllNodes();
    mMotor.RemoveAllChannels();
    // The motor is a member and outlives this body, so its root must leave the node's frame before
    // that frame is destroyed.
    DetachFrame(mMotor.GetRootFrame());
    if (mOwnFrame)
    {
        DetachFrame(mOwnFrame);
        Frame::Destroy(mOwnFrame);
        mOwnFrame = nullptr;
    }
    // The sphere frames hang in the model's frame tree, which the motor destroys.
    for (ShootSphere* sphere : {&mHeartSphere, &mHeadSphere})
        if (sphere->ownFrame)
        {
            DetachFrame(sphere->ownFrame);
            Frame::Destroy(sphere->ownFrame);
            sphere->ownFrame = nullptr;
        }
    mBoneNodes.RemoveAll();
}

// ---- Node operations ----------------------------------------------------------------------------

const Sphere* W3dAnimObject::GetBoundingSphere()
{
    RdModel* model = mMotor.GetModel();
    // The result is never null: a node without a model gives the empty sphere, and OnAddToWorld
    // reads the result unchecked.
    return model ? &model->GetBoundingSphere() : &mNoBounds;
}

void* W3dAnimObject::GetEngineObject()
{
    RdModel* model = mMotor.GetModel();
    // Callers cast this void pointer straight back to Clump*, so it has to remain exactly that
    // type.
    return model ? model->GetClump() : nullptr;
}

void W3dAnimObject::ForAllClumps(ClumpFunction fn, void* user)
{
    if (Clump* clump = static_cast<Clump*>(GetEngineObject()))
        fn(this, clump, user);
}

void W3dAnimObject::ForAllAtomics(AtomicFunction fn, void* user)
{
    Clump* clump = static_cast<Clump*>(GetEngineObject());
    if (!clump)
        return;
    // The clump walk passes on a single user pointer, so node, function and user data travel
    // together in this struct. It lives on the stack, which is enough because it is needed only
    // during the walk.
    struct Walk
    {
        W3dNode* node;
        AtomicFunction fn;
        void* user;
    } walk = {this, fn, user};
    Clump::ForAllAtomics(
        clump,
        [](Atomic* atomic, void* data) -> Atomic*
        {
            auto* w = static_cast<Walk*>(data);
            // Translates between two conventions: a nonzero result from the function continues the
            // walk, zero becomes null and stops it.
            return w->fn(w->node, atomic, w->user) ? atomic : nullptr;
        },
        &walk);
}

void W3dAnimObject::Update()
{
    mMotor.Update();
    // Each reported bit is merged once and then cleared. This step only adds flags to the node; it
    // takes none away.
    if (mMotorFlags)
    {
        SetFlags(GetFlags() | mMotorFlags);
        mMotorFlags = 0;
    }
}

void W3dAnimObject::OnAddToWorld()
{
    const uint32_t flags = GetFlags();
    if (flags & (kStaticShadow | kDynamicShadow))
    {
        // Without a shadow flag no record is made and the id is left as it is.
        const Sphere* bounds = GetBoundingSphere();
        // Both shadow types are drawn as a projected silhouette.
        const WShadowDesc desc = {static_cast<Clump*>(GetEngineObject()),
                                  bounds->centre,
                                  bounds->radius,
                                  &GetLightDirection(),
                                  kShadowStrength,
                                  &GetShadowVector(),
                                  WShadowDesc::kProjected,
                                  (flags & kVisible) ? 1 : 0};
        SetShadowId(WShadows::Add(&desc));
    }
    if (RdModel* model = mMotor.GetModel())
        model->mInUse = 1;
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->AddToRenderLists(this, GetRenderLayer());
    if (WScene* scene = GetScene())
        scene->AddUpdatable(this);
}

void W3dAnimObject::OnRemoveFromWorld()
{
    if (WScene* scene = GetScene())
        scene->RemoveUpdatable(this);
    if (GetShadowId() != -1)
    {
        WShadows::Remove(GetShadowId());
        // An id of -1 means there is no record, which keeps the destructor from removing the same
        // one twice.
        SetShadowId(-1);
    }
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->RemoveFromRenderLists(this);
}

// ---- The description -----------------------------------------------------------------------------

void W3dAnimObject::ReadSphere(const TDataManagerContainer* container, const char* prefix, ShootSphere& sphere)
{
    const std::string p = prefix;
    std::string bone;
    float radius = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    // All five values are required; for the prefix "HEADSHOOT_SPHERE" the first key is
    // "HEADSHOOT_SPHERE_BONE". Values go into locals, so an incomplete description or an unknown
    // bone leaves the sphere as it was.
    if (!container->GetString((p + "_BONE").c_str(), bone) || !container->GetReal((p + "_RADIUS").c_str(), radius) ||
        !container->GetReal((p + "_POS_X").c_str(), x) || !container->GetReal((p + "_POS_Y").c_str(), y) ||
        !container->GetReal((p + "_POS_Z").c_str(), z))
        return;
    Frame* boneFrame = NamedBoneFrame(mMotor, bone);
    if (!boneFrame || !sphere.ownFrame)
        return;
    sphere.offset = {x, y, z};
    // Replaces the frame's old transform, so reading a description again does not add the offsets
    // up.
    Frame::Translate(sphere.ownFrame, &sphere.offset, kCombineReplace);
    sphere.radius = radius;
    // Has to change together with the radius: 0.5 gives 0.25.
    sphere.radiusSquared = radius * radius;
    // After an earlier load the frame may still hang under another bone, so it is taken off before
    // it gets its new parent.
    DetachFrame(sphere.ownFrame);
    Frame::AddChild(boneFrame, sphere.ownFrame);
    sphere.boneFrame = boneFrame;
    sphere.enabled = 1;
}

// Returns 1 in every case. With no description found, the settings are skipped, but the node still
// becomes visible and its render items are built from the model the motor has, if any.
int32_t W3dAnimObject::LoadDescription(const char* modelId)
{
    mName = modelId ? modelId : "";
    TDataManagerContainer* root = HbDataManager::Root();
    const TDataManagerContainer* container = root ? root->FindContainer(mName.c_str()) : nullptr;
    HbResourceManager* resources = HbResourceManager::Instance();
    if (container)
    {
        std::string id;
        if (resources && container->GetString("SKELETON", id))
            if (HbRoot* skeleton = resources->GetResource(id.c_str()))
            {
                // The fetch's own reference is given back once the motor holds one.
                skeleton->AddRef();
                mMotor.SetSkeleton(HbCastTo<RdSkeleton>(skeleton));
                skeleton->Release();
            }
        if (resources && container->GetString("LOD", id))
            if (HbRoot* object = resources->GetResource(id.c_str()))
            {
                // Same pattern as for the skeleton: this reference keeps the object alive during
                // the cast and AddModel, and after the release it lasts only if someone else holds
                // one.
                object->AddRef();
                auto* model = HbCastTo<RdModel>(object);
                if (model && mMotor.AddModel(model) && model->GetClump())
                    ClumpSetOwnerNode(model->GetClump(), this);
                object->Release();
            }
        // Asked from the motor rather than taken from the block above, so the settings below apply
        // to the model actually in use.
        Clump* clump = static_cast<Clump*>(GetEngineObject());

        // Field lighting starts switched off on both the node and the geometries, so a description
        // without LIGHTFIELD also undoes an earlier one.
        uint32_t flags = GetFlags() & ~kLitByField;
        if (clump)
            Clump::ForAllAtomics(clump, SetAtomicLighting, nullptr);
        bool lit = false;
        if (container->GetBoolean("LIGHTFIELD", lit) && lit)
        {
            flags |= kLitByField;
            // Passing this only means "on"; the callback does not use it as a node.
            if (clump)
                Clump::ForAllAtomics(clump, SetAtomicLighting, this);
            std::string bone;
            if (container->GetString("LIGHTFIELD_REF_BONE", bone))
                if (Frame* frame = NamedBoneFrame(mMotor, bone))
                    SetLightingFrame(frame);
        }

        // Both bits are cleared first, so a missing key or any text other than exactly "STATIC" or
        // "DYNAMIC" leaves the node without a shadow.
        flags &= ~(kStaticShadow | kDynamicShadow);
        std::string shadow;
        if (container->GetString("SHADOW_TYPE", shadow))
        {
            if (shadow == "STATIC")
                flags |= kStaticShadow;
            else if (shadow == "DYNAMIC")
                flags |= kDynamicShadow;
        }
        SetFlags(flags);

        bool collideable = false;
        // Without the key the atomics keep the collision flag they already have; only an explicit
        // value sets or clears it.
        if (clump && container->GetBoolean("IS_GEOMETRY_COLLIDEABLE", collideable))
            Clump::ForAllAtomics(clump, SetAtomicCollision, collideable ? this : nullptr);

        ReadSphere(container, "HEADSHOOT_SPHERE", mHeadSphere);
        mHeartSphere.enabled = 0;
        ReadSphere(container, "HEARTSHOOT_SPHERE", mHeartSphere);
    }
    SetFlags(GetFlags() | kVisible);
    // Comes last, because render items point at the atomics of the model loaded above.
    RenderItemList::Build(this, static_cast<Clump*>(GetEngineObject()));
    return 1;
}

// ---- Nodes on bones ------------------------------------------------------------------------------

Frame* W3dAnimObject::GetBoneFrame(int32_t boneId)
{
    return mMotor.GetBoneFrame(boneId);
}

// Returns the node, or null when it is null, would form a loop, or the bone has no frame. A bone
// carries one node at a time, so an earlier one is detached first.
W3dNode* W3dAnimObject::AttachNode(W3dNode* node, int32_t boneId)
{
    // The model itself or a node it hangs under cannot hang on one of its bones.
    Frame* boneFrame = node && !node->IsSelfOrAncestorOf(this) ? GetBoneFrame(boneId) : nullptr;
    if (!boneFrame)
        return nullptr;
    if (W3dNode* previous = GetAttachedNode(boneId))
        DetachNode(previous);
    void** slot = mBoneNodes.FindOrInsert(uint32_t(boneId));
    if (!slot)
        return nullptr;
    // This reference belongs to the bone map and is given back by DetachNode or DetachAllNodes.
    node->AddRef();
    *slot = node;
    AddChild(node, boneFrame);
    return node;
}

// The map is keyed by bone, so the node is searched for by value. Returns 1 when it was found and
// detached, else 0.
int32_t W3dAnimObject::DetachNode(W3dNode* node)
{
    if (!node || mBoneNodes.IsEmpty())
        return 0;
    HbPosition position = mBoneNodes.GetStartPosition();
    uint32_t key = 0;
    void* value = nullptr;
    while (position && mBoneNodes.GetNextAssoc(position, key, value))
    {
        if (value != node)
            continue;
        RemoveChild(node);
        // The entry goes before the release, which may destroy the node. The method returns right
        // after, so the walk never continues over a changed map.
        mBoneNodes.Remove(key);
        node->Release();
        return 1;
    }
    return 0;
}

W3dNode* W3dAnimObject::GetAttachedNode(int32_t boneId) const
{
    void* value = nullptr;
    return mBoneNodes.Find(uint32_t(boneId), value) ? static_cast<W3dNode*>(value) : nullptr;
}

void W3dAnimObject::DetachAllNodes()
{
    HbPosition position = mBoneNodes.GetStartPosition();
    uint32_t key = 0;
    void* value = nullptr;
    while (position && mBoneNodes.GetNextAssoc(position, key, value))
        if (auto* node = static_cast<W3dNode*>(value))
        {
            RemoveChild(node);
            node->Release();
        }
    // Entries are dropped together after the walk, because removing them one by one would change
    // the map under the running position.
    mBoneNodes.RemoveAll();
}

Frame* FrameGetFirstChild(Frame* frame)
{
    Frame* first = nullptr;
    if (frame)
        Frame::ForAllChildren(
            frame,
            [](Frame* child, void* data) -> Frame*
            {
                *static_cast<Frame**>(data) = child;
                // Null ends the walk after the first child. A frame without children never gets
                // here, and the result stays null.
                return nullptr;
            },
            &first);
    return first;
}
