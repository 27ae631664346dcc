// Camera nodes.
#include "w3dcamera.h"

#include "camera.h"
#include "frame.h"
#include "kfxmanager.h"
#include "w2dsurfacelist.h"
#include "w3dlevel.h"
#include "world.h"
#include "wrenderer.h"
#include "wrenderer_local.h"
#include "wscene.h"
#include "wviewport.h"

// Wraps an engine camera and its frame as a scene node that draws into the renderer's viewport.
// Create is the way to build one, since it turns a failed construction into null and most methods
// use mCamera unchecked. Entering and leaving the world adds the camera to the scene's main world
// and takes it out again. Fog colour is only stored until ApplyFog sends it to the render states,
// and the overlay list is made on first request.
HB_DEFINE_CLASS_DESC(W3dCamera, W3dNode);

namespace
{
World* MainWorldOf(W3dNode* node)
{
    // Null without a scene or a main world, in which case the callers do nothing; removal
    // therefore needs the scene to be still set when it runs.
    WScene* scene = node->GetScene();
    return scene ? scene->GetMainWorld() : nullptr;
}
} // namespace

W3dCamera::W3dCamera()
{
    WRenderer* renderer = WRenderer::Instance();
    mViewport = renderer ? renderer->GetViewport() : nullptr;
    // The destructor gives this reference back, also for a node whose construction failed.
    if (mViewport)
        mViewport->AddRef();
    mCamera = Camera::Create();
    if (!mCamera)
        return;
    Frame* frame = Frame::Create();
    if (!frame)
    {
        // The effects keep the camera they draw for: a dead one must not reach the next
        // effect played before a frame names another.
        if (KfxManager::GetCamera() == mCamera)
            KfxManager::SetCamera(nullptr);
        Camera::Destroy(mCamera);
        // Null tells Create that construction failed and makes the destructor skip the camera's
        // teardown.
        mCamera = nullptr;
        return;
    }
    FrameObject::SetFrame(&mCamera->object, frame);
    if (mViewport)
    {
        // Both buffers are borrowed from the viewport, so the destructor unhooks them before it
        // destroys the camera.
        mCamera->frameBuffer = mViewport->GetFrameBuffer();
        mCamera->zBuffer = mViewport->GetDepthRaster();
    }
    SetViewWindow({1.0f, 1.0f});
    mCamera->fogPlane = mFogDistance;
    Camera::SetFarClipPlane(mCamera, 10000.0f);
    Camera::SetNearClipPlane(mCamera, 1.0f);
}

W3dCamera* W3dCamera::Create()
{
    auto* node = new W3dCamera();
    if (node && !node->mCamera)
    {
        delete node;
        return nullptr;
    }
    return node;
}

W3dCamera::~W3dCamera()
{
    // Attachments go before the frames they may hang their own under.
    ReleaseAttachments();
    DetachAllChildren();
    if (mCamera)
    {
        // Needs the frame and depth buffers, so it runs before they are unhooked below.
        Clear();
        if (mOverlays)
        {
            // The list keeps a pointer to mCamera, so it has to go before the camera does.
            mOverlays->RemoveAll();
            delete mOverlays;
            mOverlays = nullptr;
        }
        mCamera->frameBuffer = nullptr;
        mCamera->zBuffer = nullptr;
        if (Frame* frame = mCamera->object.frame)
        {
            // The frame leaves its parent and then the camera before it is destroyed, so neither
            // is left pointing at it.
            if (frame->parent)
                Frame::RemoveChild(frame);
            FrameObject::SetFrame(&mCamera->object, nullptr);
            Frame::Destroy(frame);
        }
        // The effects keep the camera they draw for: a dead one must not reach the next
        // effect played before a frame names another.
        if (KfxManager::GetCamera() == mCamera)
            KfxManager::SetCamera(nullptr);
        Camera::Destroy(mCamera);
        mCamera = nullptr;
    }
    // Released last, because the camera used the viewport's buffers until it was destroyed.
    if (mViewport)
        mViewport->Release();
    mViewport = nullptr;
}

Frame* W3dCamera::GetEngineFrame()
{
    return mCamera ? mCamera->object.frame : nullptr;
}

void W3dCamera::OnAddToWorld()
{
    if (World* world = MainWorldOf(this))
        World::AddCamera(world, mCamera);
}

void W3dCamera::OnRemoveFromWorld()
{
    if (World* world = MainWorldOf(this))
        World::RemoveCamera(world, mCamera);
}

// ---- Projection -------------------------------------------------------------------------------------

void W3dCamera::SetViewWindow(const Vector2& size)
{
    // Keeps the size as given; only the engine camera's copy has its width multiplied by kAspect.
    mViewWindow = size;
    Vector2 window = {size.x * kAspect, size.y};
    Camera::SetViewWindow(mCamera, &window);
}

void W3dCamera::SetNearClipPlane(float distance)
{
    Camera::SetNearClipPlane(mCamera, distance);
}

void W3dCamera::SetFarClipPlane(float distance)
{
    Camera::SetFarClipPlane(mCamera, distance);
}

// ---- Clearing and fog ---------------------------------------------------------------------------------

void W3dCamera::SetFogColor(const Rgba& colour)
{
    mFogColor = colour;
    // Alpha goes in the top byte, then red, green and blue: alpha 255, red 16, green 32, blue 48
    // pack to 0xFF102030. Clear uses the unpacked colour, ApplyFog this one.
    mFogColorPacked =
        uint32_t(colour.alpha) << 24 | uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | uint32_t(colour.blue);
}

void W3dCamera::SetFogDistance(float distance)
{
    mFogDistance = distance;
    // Reaches the engine camera at once, without waiting for ApplyFog.
    mCamera->fogPlane = distance;
}

void W3dCamera::ApplyFog()
{
    if (!mFogEnabled)
    {
        WSetRenderState(kRenderStateFog, 0);
        return;
    }
    WSetRenderState(kRenderStateFog, 1);
    WSetRenderState(kRenderStateFogType, mFogType);
    // Density is a float handed over by address, not by value, and is sent just for the two
    // exponential types.
    if (mFogType == kFogExponential || mFogType == kFogExponentialSquared)
        WSetRenderState(kRenderStateFogDensity, reinterpret_cast<intptr_t>(&mFogDensity));
    WSetRenderState(kRenderStateFogColour, intptr_t(mFogColorPacked));
}

int32_t W3dCamera::Clear()
{
    // With fog on, the background takes the fog colour, so distant geometry fades into it without
    // a visible edge.
    const Rgba& colour = mFogEnabled ? mFogColor : mClearColor;
    return Camera::Clear(mCamera, &colour, kCameraClearImage | kCameraClearZ) ? 1 : 0;
}

// ---- Overlays ---------------------------------------------------------------------------------------------

void W3dCamera::RenderOverlays()
{
    // Does not create the list, so a camera whose overlays were never asked for draws none.
    if (mOverlays)
        mOverlays->Render();
}

W2dSurfaceList* W3dCamera::GetOverlays()
{
    // The node owns the list and deletes it in its destructor; callers must not.
    if (!mOverlays)
        mOverlays = new W2dSurfaceList(mCamera);
    return mOverlays;
}
