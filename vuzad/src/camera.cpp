// Cameras: creation and settings, the z mapping, the view matrix, frustum corners, planes
// and box rebuilt from the frame, the sphere test, and the update calls to the device.
#include "camera.h"

#include "device.h"
#include "engine.h"
#include "error.h"
#include "frame.h"
#include "freelist.h"
#include "mathsqrt.h"

#include <cmath>

namespace
{

// Keeps a pool of cameras and turns their settings and their frame's world matrix into a view
// matrix, frustum corners, planes and a box. The setters store a value and mark the frame;
// SyncFrame rebuilds the derived data later, when the frame is synchronised, and the default begin
// of an update triggers that before calling the device. The z scale and shift need no frame and
// are recomputed at once. The culling tests read the planes of the last synchronisation.
// OpenModule must succeed before Create can return a camera.
struct CameraModuleBlock
{
    FreeList* cameras;
};

constexpr int32_t kCamerasPerBlock = 4;
constexpr uint32_t kCameraChunkType = 0x05;
constexpr uint32_t kModuleHint = kMemoryHintEngine | kCameraChunkType;
constexpr uint32_t kObjectHint = kMemoryHintObject | kCameraChunkType;

// OpenModule reads the size once, when it makes the pool, so a size changed after that does not
// reach the pool's entries.
PluginRegistry sRegistry = PluginRegistry::Initial(int32_t(sizeof(Camera)));
FreeList sCameraList;
// Null while the module is closed, which is what Create tests.
CameraModuleBlock* sBlock = nullptr;

// A missing engine or an empty slot gives 0, the same as a device function that fails, so callers
// have one failure to test.
int32_t CallDevice(int32_t slot, void* out, void* in, int32_t number)
{
    Engine* engine = Engine::Current();
    StandardFunction function = engine ? engine->standardFunctions[slot] : nullptr;
    return function ? function(out, in, number) : 0;
}

// ---- Vector arithmetic of the frustum --------------------------------------------------

Vector Add(const Vector& a, const Vector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector Scale(const Vector& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
Vector Negate(const Vector& a)
{
    return {-a.x, -a.y, -a.z};
}
float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector Cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// ---- Derived data ------------------------------------------------------------------------

// Maps 1 / near (perspective) or near (parallel) to just inside the device's near z and
// the far counterpart to just inside its far z.
void UpdateZScaleAndShift(Camera* camera)
{
    const DeviceRecord& device = Engine::Current()->device;
    float zn = device.zBufferNear, zf = device.zBufferFar;
    // The margin is a ten-thousandth of the device range: for 0 to 1 the planes land on 0.0001 and
    // 0.9999, leaving room for rounding at both ends.
    float margin = (zf - zn) * 0.0001f;
    float a = zn + margin, b = zf - margin;
    float d, c;
    if (camera->projection == kCameraPerspective)
    {
        d = 1.0f / camera->nearPlane;
        c = 1.0f / camera->farPlane;
    }
    else
    {
        d = camera->nearPlane;
        c = camera->farPlane;
    }
    // Solves scale * d + shift = a and scale * c + shift = b. With a device range of 0 to 1, near
    // 0.05 and far 10, d is 20 and c is 0.1, so the scale is about -0.05024 and the shift about
    // 1.00492; 20 then maps back to 0.0001. The two planes must differ, or c - d is zero.
    camera->zScale = (b - a) / (c - d);
    camera->zShift = (a + b - camera->zScale * (d + c)) / 2.0f;
}

void MarkFrame(Camera* camera)
{
    // Without a frame there is no world matrix to derive anything from, so nothing is marked.
    if (camera->object.frame)
        Frame::UpdateObjects(camera->object.frame);
}

void BuildViewMatrix(Camera* camera, const Matrix& world)
{
    const Vector &R = world.right, &U = world.up, &A = world.at, &P = world.pos;
    // The minus sign mirrors the axis: with no offset and a unit right axis, a point at depth 1
    // lying viewWindow.x along right maps to 0, and one as far the other way maps to 1.
    float e = -0.5f * camera->recipViewWindow.x;
    float u = -0.5f * camera->recipViewWindow.y;
    float f, v;
    if (camera->projection == kCameraPerspective)
    {
        // The 0.5 adds half the depth to x and y, so that after the division by depth the view's
        // centre sits at 0.5. The parallel case has no division and takes its 0.5 from the
        // translation alone.
        f = 0.5f - e * camera->viewOffset.x;
        v = 0.5f + u * camera->viewOffset.y;
    }
    else
    {
        f = -e * camera->viewOffset.x;
        v = u * camera->viewOffset.y;
    }
    Vector c0 = Add(Scale(R, e), Scale(A, f));
    Vector c1 = Add(Scale(U, u), Scale(A, v));
    const Vector& c2 = A;
    Matrix& view = camera->viewMatrix;
    view.right = {c0.x, c1.x, c2.x};
    view.up = {c0.y, c1.y, c2.y};
    view.at = {c0.z, c1.z, c2.z};
    // Subtracting f and v cancels the offset's effect at depth 1, so the view window there stays
    // put whatever the offset. BuildCorners follows the same rule.
    view.pos = {0.5f - f - Dot(c0, P), 0.5f - v - Dot(c1, P), -Dot(A, P)};
    view.flags = 0;
    Matrix::Optimize(&view, nullptr);
}

// The signs go round the window, so neighbouring entries share an edge. Corners 0 to 3 are near
// and 4 to 7 are the far ones in the same order; BuildPlanes picks its corners by these indices.
constexpr float kCornerSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

void BuildCorners(Camera* camera, const Matrix& world)
{
    Vector* corners = camera->frustumCorners;
    float w = camera->viewWindow.x, h = camera->viewWindow.y;
    float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    float nearZ = camera->nearPlane, farZ = camera->farPlane;
    if (camera->projection == kCameraPerspective)
    {
        const Vector &R = world.right, &U = world.up, &A = world.at, &P = world.pos;
        // The offset moves the eye away from the frame's position, against right for x but along
        // up for y.
        Vector O = Sub(Scale(U, oy), Scale(R, ox));
        Vector origin = Add(P, O);
        for (int k = 0; k < 4; ++k)
        {
            // D is the window corner at depth 1 relative to P, free of the offset. The ray from
            // the shifted eye to it advances one unit of at, so scaling it by nearZ or farZ
            // reaches the clip planes directly.
            Vector D = Add(A, Add(Scale(R, kCornerSigns[k][0] * w), Scale(U, kCornerSigns[k][1] * h)));
            Vector toCorner = Sub(D, O);
            corners[k] = Add(origin, Scale(toCorner, nearZ));
            corners[k + 4] = Add(origin, Scale(toCorner, farZ));
        }
        return;
    }
    for (int k = 0; k < 4; ++k)
    {
        float sx = kCornerSigns[k][0], sy = kCornerSigns[k][1];
        // Built in camera space and sheared by the offset, which vanishes at depth 1: an x offset
        // of 0.5 at depth 0.05 shifts the corner by -0.475.
        corners[k] = {sx * w - ox * (1 - nearZ), sy * h + oy * (1 - nearZ), nearZ};
        corners[k + 4] = {sx * w - ox * (1 - farZ), sy * h + oy * (1 - farZ), farZ};
    }
    // The perspective branch returned earlier because its corners are already in world space; a
    // second transform would displace them.
    Vector::TransformPoints(corners, corners, 8, &world);
}

// The normal must point out of the frustum, so that Dot(normal, p) - distance is positive outside.
// The three sign flags let BoxWhollyInside choose a box corner without testing the normal again.
void SetPlane(FrustumPlane* plane, const Vector& normal, const Vector& point)
{
    plane->normal = normal;
    plane->distance = Dot(normal, point);
    plane->positiveX = std::signbit(normal.x) ? 0 : 1;
    plane->positiveY = std::signbit(normal.y) ? 0 : 1;
    plane->positiveZ = std::signbit(normal.z) ? 0 : 1;
}

Vector Unit(const Vector& v)
{
    return Scale(v, Math::InvSqrt(Dot(v, v)));
}

// Every normal is normalised: the frame may be scaled, and the sphere test compares
// plane distances with radii.
void BuildPlanes(Camera* camera, const Matrix& world)
{
    const Vector* c = camera->frustumCorners;
    const Vector *n0 = &c[0], *n1 = &c[1], *n3 = &c[3];
    const Vector *f0 = &c[4], *f1 = &c[5], *f2 = &c[6], *f3 = &c[7];
    FrustumPlane* planes = camera->frustumPlanes;
    Vector at = Unit(world.at);
    SetPlane(&planes[0], at, *f0);
    SetPlane(&planes[1], Negate(at), *n0);
    // The operand order of the cross products decides which way a normal points; swapping them
    // would turn the plane inside out for the culling tests. Planes 2 and 3 both pass through
    // corner 1, and planes 4 and 5 through corner 3.
    Vector side2 = Unit(Cross(Sub(*n1, *f1), Sub(*f2, *f1)));
    Vector side3 = Unit(Cross(Sub(*f0, *f1), Sub(*n1, *f1)));
    SetPlane(&planes[2], side2, *n1);
    SetPlane(&planes[3], side3, *n1);
    if (camera->projection == kCameraPerspective)
    {
        SetPlane(&planes[4], Unit(Cross(Sub(*n3, *f3), Sub(*f0, *f3))), *n3);
        SetPlane(&planes[5], Unit(Cross(Sub(*f2, *f3), Sub(*n3, *f3))), *n3);
    }
    else
    {
        // Opposite sides of a parallel frustum are parallel even when the offset shears it, so a
        // negated normal is enough; perspective sides converge and need their own.
        SetPlane(&planes[4], Negate(side2), *n3);
        SetPlane(&planes[5], Negate(side3), *n3);
    }
}

} // namespace

// ---- Objects ------------------------------------------------------------------------------------

Camera* Camera::Create()
{
    if (!sBlock)
        return nullptr;
    Engine* engine = Engine::Current();
    auto* camera = static_cast<Camera*>(engine->freeListFunctions.take(sBlock->cameras, kObjectHint));
    if (!camera)
        return nullptr;
    *camera = Camera{};
    FrameObject::Init(&camera->object, kObjectType, SyncFrame);
    camera->projection = kCameraPerspective;
    camera->beginUpdate = DefaultBeginUpdate;
    camera->endUpdate = DefaultEndUpdate;
    camera->viewWindow = {1.0f, 1.0f};
    camera->recipViewWindow = {1.0f, 1.0f};
    camera->viewOffset = {0.0f, 0.0f};
    camera->nearPlane = 0.05f;
    camera->farPlane = 10.0f;
    camera->fogPlane = 5.0f;
    // The view matrix, corners and planes are not set here; they wait until the camera has a frame
    // and is synchronised.
    UpdateZScaleAndShift(camera);
    // On failure the entry goes straight back to the pool. Destroy is not used, as it would run
    // the plug-in destructors as well.
    if (!PluginRegistry::InitObject(&sRegistry, camera))
    {
        engine->freeListFunctions.giveBack(sBlock->cameras, camera);
        return nullptr;
    }
    return camera;
}

int32_t Camera::Destroy(Camera* camera)
{
    // The plug-in destructors run first, while the camera still has its frame and settings.
    PluginRegistry::DeinitObject(&sRegistry, camera);
    if (camera->object.frame)
        FrameObject::RemoveFromFrame(&camera->object);
    // A camera whose update was left open (a refused end) is still the one draws clip against.
    Engine* engine = Engine::Current();
    if (engine->currentCamera == camera)
        engine->currentCamera = nullptr;
    engine->freeListFunctions.giveBack(sBlock->cameras, camera);
    return 1;
}

// ---- Rendering ---------------------------------------------------------------------------------------

Camera* Camera::BeginUpdate(Camera* camera)
{
    return camera->beginUpdate(camera);
}

Camera* Camera::EndUpdate(Camera* camera)
{
    return camera->endUpdate(camera);
}

Camera* Camera::DefaultBeginUpdate(Camera* camera)
{
    Engine::Current()->currentCamera = camera;
    // Synchronising before the device call lets SyncFrame rebuild the matrix and planes of cameras
    // whose frames have changed.
    Frame::SyncDirtyList();
    return CallDevice(kStdCameraBeginUpdate, nullptr, camera, 0) ? camera : nullptr;
}

Camera* Camera::DefaultEndUpdate(Camera* camera)
{
    if (!CallDevice(kStdCameraEndUpdate, nullptr, camera, 0))
        return nullptr;
    // Reached when the device accepts the end; a refusal leaves the camera current, the case
    // Destroy handles.
    Engine::Current()->currentCamera = nullptr;
    return camera;
}

Camera* Camera::Clear(Camera* camera, const Rgba* colour, uint32_t mode)
{
    // The device function takes a non-const pointer, so it gets a copy and the caller's colour
    // cannot change.
    Rgba copy = *colour;
    return CallDevice(kStdCameraClear, camera, &copy, int32_t(mode)) ? camera : nullptr;
}

Camera* Camera::ShowRaster(Camera* camera, void* deviceWindow, uint32_t flags)
{
    if (!camera->frameBuffer)
        return nullptr;
    return Raster::Show(camera->frameBuffer, deviceWindow, flags) ? camera : nullptr;
}

// ---- Settings ------------------------------------------------------------------------------------------

Camera* Camera::SetProjection(Camera* camera, int32_t projection)
{
    // Tested before anything is stored, so a refused value leaves the camera as it was.
    if (projection != kCameraPerspective && projection != kCameraParallel)
    {
        Error::Report(kCorePluginId, Error::MakeCode(kErrBadArgument, "Invalid projection type specified"));
        return nullptr;
    }
    camera->projection = projection;
    // The mapping uses reciprocal distances for perspective and plain ones for parallel, so it has
    // to follow the projection.
    UpdateZScaleAndShift(camera);
    MarkFrame(camera);
    return camera;
}

Camera* Camera::SetViewWindow(Camera* camera, const Vector2* window)
{
    camera->viewWindow = *window;
    // BuildViewMatrix uses the reciprocals and BuildCorners the window itself, so both must change
    // together. Neither component may be zero.
    camera->recipViewWindow = {1.0f / window->x, 1.0f / window->y};
    MarkFrame(camera);
    return camera;
}

Camera* Camera::SetViewOffset(Camera* camera, const Vector2* offset)
{
    camera->viewOffset = *offset;
    MarkFrame(camera);
    return camera;
}

Camera* Camera::SetNearClipPlane(Camera* camera, float distance)
{
    camera->nearPlane = distance;
    // A perspective camera divides by this distance, so it must not be zero, and it must differ
    // from the far distance.
    UpdateZScaleAndShift(camera);
    MarkFrame(camera);
    return camera;
}

Camera* Camera::SetFarClipPlane(Camera* camera, float distance)
{
    camera->farPlane = distance;
    UpdateZScaleAndShift(camera);
    MarkFrame(camera);
    return camera;
}

// ---- Culling -----------------------------------------------------------------------------------------------

int32_t Camera::FrustumTestSphere(const Camera* camera, const Sphere* sphere)
{
    int32_t result = kFrustumInside;
    for (const FrustumPlane& plane : camera->frustumPlanes)
    {
        // s is the centre's signed distance, positive outside. With radius 2, an s of 3 is
        // outside, -1 crosses the plane and -5 is inside.
        float s = Dot(plane.normal, sphere->centre) - plane.distance;
        if (s > sphere->radius)
            return kFrustumOutside;
        if (s > -sphere->radius)
            result = kFrustumBoundary;
    }
    return result;
}

int32_t Camera::SphereWhollyInside(const Camera* camera, const Sphere* sphere)
{
    // Gives 1 in the cases where FrustumTestSphere gives kFrustumInside, but stops at the first
    // plane the sphere crosses.
    for (const FrustumPlane& plane : camera->frustumPlanes)
        if (Dot(plane.normal, sphere->centre) - plane.distance > -sphere->radius)
            return 0;
    return 1;
}

int32_t Camera::BoxWhollyInside(const Camera* camera, const BBox* box)
{
    for (const FrustumPlane& plane : camera->frustumPlanes)
    {
        // The corner farthest along the plane's normal.
        Vector corner = {plane.positiveX ? box->sup.x : box->inf.x, plane.positiveY ? box->sup.y : box->inf.y,
                         plane.positiveZ ? box->sup.z : box->inf.z};
        // If the farthest corner is not beyond the plane, no other corner is. A box that just
        // touches the plane counts as inside.
        if (Dot(plane.normal, corner) > plane.distance)
            return 0;
    }
    return 1;
}

FrameObject* Camera::SyncFrame(FrameObject* object)
{
    // The cast needs object to be the first member of Camera. The frame must be set, as its world
    // matrix is read without a test.
    auto* camera = reinterpret_cast<Camera*>(object);
    const Matrix& world = object->frame->world;
    BuildViewMatrix(camera, world);
    // The corners come before the planes and the box, which are both computed from them.
    BuildCorners(camera, world);
    BuildPlanes(camera, world);
    BBox::Calculate(&camera->frustumBox, camera->frustumCorners, 8);
    return object;
}

// ---- Plug-ins ------------------------------------------------------------------------------------------------

int32_t Camera::RegisterPlugin(int32_t size, int32_t pluginId, PluginConstructor constructor,
                               PluginDestructor destructor, PluginCopy copy)
{
    return PluginRegistry::Register(&sRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t Camera::GetPluginOffset(int32_t pluginId)
{
    return PluginRegistry::GetPluginOffset(&sRegistry, pluginId);
}

PluginRegistry* Camera::Registry()
{
    return &sRegistry;
}

// ---- The camera module ----------------------------------------------------------------------------------------

const int32_t Camera::kModuleBlockSize = sizeof(CameraModuleBlock);

void* Camera::OpenModule(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<CameraModuleBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    block->cameras = FreeList::CreateInStorage(sRegistry.size, kCamerasPerBlock, 0, 1, &sCameraList, kModuleHint);
    if (!block->cameras)
        return nullptr;
    // Set after the pool exists, so a failed open leaves Create returning null.
    sBlock = block;
    return engine;
}

void* Camera::CloseModule(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<CameraModuleBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    // Cameras left at the stop are destroyed with their plug-in data: what a plug-in holds
    // outside the entry (the world's list of visible sectors) would outlive the pool.
    FreeList::ForAllUsed(
        block->cameras, [](void* entry, void*) { Camera::Destroy(static_cast<Camera*>(entry)); }, nullptr);
    FreeList::Destroy(block->cameras);
    block->cameras = nullptr;
    // Cleared last, because Destroy still reaches the pool through sBlock while the remaining
    // cameras are given back.
    sBlock = nullptr;
    return engine;
}
