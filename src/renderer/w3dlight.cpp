// Light nodes and their four resource types.
#include "w3dlight.h"

#include "frame.h"
#include "hbresource.h"
#include "hbstream.h"
#include "light.h"
#include "w3dlevel.h"
#include "world.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <cmath>
#include <cstring>

// Wraps engine lights as scene nodes that can be cloned without duplicating the light. CreateOfKey
// looks a type key up in a table, makes the matching node and gives it a Shared record holding the
// engine light and its frame. CloneInto makes another node use the same record, and ReleaseShared
// destroys it when its last user goes. Colour and direction arrive through ReadChunks, and the add
// and remove hooks move the engine light in and out of the level's main world.
HB_DEFINE_CLASS_DESC(W3dLight, W3dNode);
HB_DEFINE_CLASS_DESC(W3dDirectionalLight, W3dLight);
HB_DEFINE_CLASS_DESC(W3dAmbientLight, W3dLight);
HB_DEFINE_CLASS_DESC(W3dPointLight, W3dLight);
HB_DEFINE_CLASS_DESC(W3dSpotLight, W3dLight);

/// The engine light and its frame, shared by a light resource and its copies: the last
/// node to go destroys them.
struct W3dLight::Shared : public HbAllocated
{
    Light* light = nullptr;
    Frame* frame = nullptr;
    // Starts at 1 for the node it was made for. One clone raises it to 2; the first node deleted
    // brings it to 1 and destroys nothing, the second brings it to 0.
    int32_t users = 1;
};

namespace
{
struct LightKind
{
    const char* key;
    int32_t engineType;
    W3dLight* (*make)();
};

// The keys must match those registered below exactly, case included, because the factories pass
// them to FindKind and an unknown key gives a null node.
const LightKind kKinds[] = {
    {"W3DDIRECTIONALLIGHT", kLightDirectional, []() -> W3dLight* { return new W3dDirectionalLight(); }},
    {"W3DAMBIENTLIGHT", kLightAmbient, []() -> W3dLight* { return new W3dAmbientLight(); }},
    {"W3DPOINTLIGHT", kLightPoint, []() -> W3dLight* { return new W3dPointLight(); }},
    // The world layer takes 130 as its soft-edged spot.
    {"W3DSPOTLIGHT", kLightSoftSpot, []() -> W3dLight* { return new W3dSpotLight(); }},
};

constexpr float kPointLightRadius = 1000000.0f;

const LightKind* FindKind(const char* key)
{
    if (!key)
        return nullptr;
    for (const LightKind& kind : kKinds)
        if (std::strcmp(kind.key, key) == 0)
            return &kind;
    return nullptr;
}

[[maybe_unused]] const int sRegistered = []() -> int
{
    if (HbResourceManager* manager = HbResourceManager::Instance())
    {
        manager->RegisterType("W3DDIRECTIONALLIGHT",
                              []() -> HbRoot* { return W3dLight::CreateOfKey("W3DDIRECTIONALLIGHT"); });
        manager->RegisterType("W3DAMBIENTLIGHT", []() -> HbRoot* { return W3dLight::CreateOfKey("W3DAMBIENTLIGHT"); });
        manager->RegisterType("W3DPOINTLIGHT", []() -> HbRoot* { return W3dLight::CreateOfKey("W3DPOINTLIGHT"); });
        manager->RegisterType("W3DSPOTLIGHT", []() -> HbRoot* { return W3dLight::CreateOfKey("W3DSPOTLIGHT"); });
    }
    return 1;
}();

// Undoes the links before destroying anything: the light leaves its world and lets go of the
// frame, then the frame leaves its parent, so neither is destroyed while something still refers to
// it.
void ReleaseShared(W3dLight::Shared* shared)
{
    if (!shared || --shared->users > 0)
        return;
    if (shared->light)
    {
        if (World* world = Light::GetWorld(shared->light))
            World::RemoveLight(world, shared->light);
        Light::SetFrame(shared->light, nullptr);
    }
    if (shared->frame)
    {
        if (shared->frame->parent)
            Frame::RemoveChild(shared->frame);
        Frame::Destroy(shared->frame);
    }
    if (shared->light)
        Light::Destroy(shared->light);
    delete shared;
}
} // namespace

W3dLight::W3dLight(const char* key) : mKey(key) {}

W3dLight* W3dLight::CreateOfKey(const char* key)
{
    const LightKind* kind = FindKind(key);
    if (!kind)
        return nullptr;
    W3dLight* node = kind->make();
    if (!node)
        return nullptr;
    auto* shared = new Shared();
    Light* light = shared ? Light::Create(kind->engineType) : nullptr;
    Frame* frame = light ? Frame::Create() : nullptr;
    // Each creation is tried only if the one before succeeded, so a null frame covers all three
    // failures. The node has no record yet, so deleting it does not touch the light freed here.
    if (!frame)
    {
        // Without its light or frame the node would be unusable: refuse it whole.
        if (light)
            Light::Destroy(light);
        delete shared;
        delete node;
        return nullptr;
    }
    light->object.flags = kLightLightsAtomics;
    Light::SetFrame(light, frame);
    // Only the point kind gets this radius; the others keep what Light::Create gave them.
    if (kind->engineType == kLightPoint)
        Light::SetRadius(light, kPointLightRadius);
    shared->light = light;
    shared->frame = frame;
    node->mShared = shared;
    return node;
}

W3dLight::~W3dLight()
{
    // Attachments go before the frames they may hang their own under.
    ReleaseAttachments();
    DetachAllChildren();
    ReleaseShared(mShared);
    mShared = nullptr;
}

Light* W3dLight::GetLight() const
{
    return mShared ? mShared->light : nullptr;
}

Frame* W3dLight::GetEngineFrame()
{
    return mShared ? mShared->frame : nullptr;
}

void W3dLight::ForAllFrames(FrameFunction fn, void* user)
{
    if (Frame* frame = GetEngineFrame())
        fn(this, frame, user);
}

// The engine light is shared, so this recolours it for every clone, while mColor changes on this
// node alone.
void W3dLight::SetColor(const float* color)
{
    std::memcpy(mColor, color, sizeof(mColor));
    if (Light* light = GetLight())
    {
        const LightColour colour = {color[0], color[1], color[2], color[3]};
        Light::SetColor(light, &colour);
    }
}

int W3dLight::ReadChunks(HbMChunkStream* stream)
{
    float color[4];
    Matrix matrix;
    // Both values are read before either is applied, so a short entry leaves the light as it was.
    if (!HbReadVector4(stream, color) || !HbReadMatrix(stream, matrix))
        return 0;
    SetColor(color);
    Frame* frame = GetEngineFrame();
    if (!frame)
        return 1;
    frame->modelling = matrix;
    Vector& at = frame->modelling.at;
    float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    // The matrix position is used as a direction and brought to length 1: (0, 3, 4) has length 5
    // and becomes (0, 0.6, 0.8). A zero position is left alone to avoid dividing by zero.
    if (length > 0.0f)
        at = {at.x / length, at.y / length, at.z / length};
    frame->modelling.flags = 0;
    Frame::UpdateObjects(frame);
    // Copied because at refers into the frame that FrameLookAlong is about to work on.
    const Vector direction = at;
    FrameLookAlong(frame, &direction);
    return 1;
}

int W3dLight::CloneInto(HbRoot** target)
{
    auto* copy = target ? HbCastTo<W3dLight>(*target) : nullptr;
    // Gives 0 only when the target is missing or not a light. A copy that already shares this
    // record returns early, since releasing and counting it again would be pointless; a source
    // without a record leaves the copy's own light in place.
    if (!copy || !mShared || copy->mShared == mShared)
        return copy ? 1 : 0;
    // The copy gives up the light made for it and shares this one.
    ReleaseShared(copy->mShared);
    copy->mShared = mShared;
    ++mShared->users;
    std::memcpy(copy->mColor, mColor, sizeof(mColor));
    return 1;
}

// Nothing to read here: colour and placement come from the level's entry through ReadChunks.
int W3dLight::Load(HbStream*, const char*)
{
    return 1;
}

std::string W3dLight::GetTypeKey() const
{
    return mKey;
}

void W3dLight::OnAddToWorld()
{
    WScene* scene = GetScene();
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    World* world = level ? level->GetMainWorld() : nullptr;
    Light* light = GetLight();
    // Clones share one engine light, so a second node entering the same world finds it already
    // there and does not add it twice.
    if (world && light && Light::GetWorld(light) != world)
        World::AddLight(world, light);
}

// Asks the light itself for its world instead of going through the scene, so removal works even if
// the scene's level has changed since.
void W3dLight::OnRemoveFromWorld()
{
    Light* light = GetLight();
    if (World* world = light ? Light::GetWorld(light) : nullptr)
        World::RemoveLight(world, light);
}
