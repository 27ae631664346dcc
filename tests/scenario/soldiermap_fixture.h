// The soldier scenes' maps from above: a camera for a square map drawn through 2D surfaces, and
// the check of a drawn map against the map painted on the processor.
#pragma once

#include "camera.h"
#include "frame.h"
#include "framecheck.h"
#include "frameobject.h"
#include "raster.h"
#include "uisupport.h"
#include "w2dsurfacelist.h"

#include <algorithm>
#include <string>
#include <vector>

namespace soldiermaptest
{
/// The maps' size in pixels and the colour around what they show.
constexpr int32_t kMapSize = 256;
constexpr uint32_t kMapClear = 0xFF101810;
/// The floor's and the hero's colours on every map.
constexpr uint32_t kFloorColour = 0xFF707070;
constexpr uint32_t kHeroColour = 0xFF2050E0;

/// A camera over a square map of `size` pixels, on a frame of its own; null when none can be
/// made.
inline Camera* CreateMapCamera(int32_t size)
{
    Camera* camera = Camera::Create();
    if (!camera)
        return nullptr;
    camera->frameBuffer = Raster::Create(size, size, 0, kRasterTypeCamera);
    camera->zBuffer = Raster::Create(size, size, 0, kRasterTypeZBuffer);
    FrameObject::SetFrame(&camera->object, ::Frame::Create());
    const Vector2 window = {1.0f, 1.0f};
    Camera::SetViewWindow(camera, &window);
    Camera::SetNearClipPlane(camera, 0.1f);
    Camera::SetFarClipPlane(camera, 10.0f);
    return camera;
}

/// A camera from CreateMapCamera destroyed with its frame and rasters (null: nothing).
inline void DestroyMapCamera(Camera* camera)
{
    if (!camera)
        return;
    ::Frame* frame = camera->object.frame;
    FrameObject::SetFrame(&camera->object, nullptr);
    ::Frame::Destroy(frame);
    Raster::Destroy(camera->frameBuffer);
    Raster::Destroy(camera->zBuffer);
    camera->frameBuffer = camera->zBuffer = nullptr;
    Camera::Destroy(camera);
}

/// The list drawn on the clear colour and read back, against the map painted in `expected`;
/// "" when they agree. Edges are the device's to rasterise: pixels whose neighbourhood changes
/// are taken as drawn. The frame is saved under the name.
inline std::string CheckMap(const std::string& name, W2dSurfaceList& list, const uitest::Reference& expected,
                            uint32_t clear)
{
    const int32_t size = expected.width;
    int32_t width = 0, height = 0;
    const std::vector<uint32_t> actual = uitest::DrawSurfaces(&list, clear, &width, &height);
    if (width != size || height != size)
        return "the map could not be read back";
    auto colourAt = [&](float px, float py)
    {
        const size_t x = std::min(size_t(size - 1), size_t(std::max(0.0f, px)));
        const size_t y = std::min(size_t(size - 1), size_t(std::max(0.0f, py)));
        return expected.pixels[y * size_t(size) + x];
    };
    const std::vector<uint32_t> reference =
        framecheck::EdgeTolerantReference(size, size, actual, colourAt, {-1.0f, 0.0f, 1.0f});
    return framecheck::CheckFrame(name, size, size, actual, reference, 3);
}
} // namespace soldiermaptest
