// The world-object module: the extensions that tie cameras, atomics, clumps and lights to
// a world, the tie records and their free lists, the frustum sector list and the walks of
// the partition tree that keep atomic and light ties in step with their frames.
#include "clump.h"
#include "engine.h"
#include "frame.h"
#include "freelist.h"
#include "geometry.h"
#include "instancedata.h"
#include "light.h"
#include "memory.h"
#include "nativedata.h"
#include "resourcearena.h"
#include "vertexshader.h"
#include "world_local.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace
{

// The module's part of the engine's memory. OpenModule fills it and then publishes it through
// sBlock; CloseModule empties the lists and withdraws it. Atomics and lights draw their ties from
// separate lists, and a tie must go back to the one it came from.
struct WorldObjectsBlock
{
    FreeList* atomicTies;
    FreeList* lightTies;
    int32_t spare;
};

constexpr int32_t kAtomicTiesPerBlock = 256;
constexpr int32_t kLightTiesPerBlock = 32;
constexpr uint32_t kModuleHint = kMemoryHintEngine | 0x507;
constexpr uint32_t kTieHint = kMemoryHintObject | 0x507;
constexpr uint32_t kFrustumHint = kMemoryHintResize | kMemoryHintObject | 0x507;
// Entries added each time a camera's sector list is full: capacity runs 0, 50, 100 and so on.
constexpr int32_t kFrustumGrowth = 50;
/// Standard function the device may use as a hint of the coming render order.
constexpr int32_t kStdRenderOrderHint = 22;

// Static storage for the two list headers, handed to CreateInStorage at each open.
FreeList sAtomicTieList;
FreeList sLightTieList;
// Null while the module is closed, which turns the Untie functions into no-ops. The sync callbacks
// read it unchecked when they make ties, so objects in a world may be synchronised only while the
// module is open.
WorldObjectsBlock* sBlock = nullptr;
// Byte offsets of the extensions inside their objects, -1 until Attach. The accessors for atomics,
// clumps and lights return null for a negative offset; CameraWorld does not test its own.
int32_t sCameraOffset = -1;
int32_t sAtomicOffset = -1;
int32_t sClumpOffset = -1;
int32_t sLightOffset = -1;

// Takes and drops const so that one helper serves reading and writing callers; the offset counts
// bytes from the start of the object.
template <typename T> T* At(const void* object, int32_t offset)
{
    return reinterpret_cast<T*>(const_cast<char*>(static_cast<const char*>(object)) + offset);
}

bool IsLocal(const Light* light)
{
    return (light->object.subType & kLightLocal) != 0;
}

void Untie(ListLink* ties, FreeList* list)
{
    Engine* engine = Engine::Current();
    while (!ListLink::IsEmpty(ties))
    {
        // Takes the head tie until none is left. Both links must come out before the tie is given
        // back, since its memory may be handed out again and the sector's list would still run
        // through it.
        SectorTie* tie = SectorTie::FromObjectLink(ties->next);
        ListLink::Unlink(&tie->sectorLink);
        ListLink::Unlink(&tie->objectLink);
        engine->freeListFunctions.giveBack(list, tie);
    }
}

/// New ties go at the head of both lists. False when no tie can be had.
bool Tie(void* object, ListLink* objectTies, WorldSector* sector, ListLink* sectorTies, FreeList* list)
{
    // Taken before anything is linked, so a failure leaves both lists unchanged.
    auto* tie = static_cast<SectorTie*>(Engine::Current()->freeListFunctions.take(list, kTieHint));
    if (!tie)
        return false;
    tie->object = object;
    tie->sector = sector;
    ListLink::InsertAtHead(sectorTies, &tie->sectorLink);
    ListLink::InsertAtHead(objectTies, &tie->objectLink);
    return true;
}

/// Calls leaf(sector) for every leaf the box reaches.
template <typename Leaf> void WalkBox(World* world, const BBox& box, Leaf leaf)
{
    // The left child reaches up to leftExtent and the right child starts at rightExtent, and the
    // two may overlap or leave a gap. With leftExtent 10 and rightExtent 8, a box from 9 to 12
    // visits both sides and one from 10 to 12 only the right. With extents 5 and 8, a box from 6
    // to 7 lies in the gap and visits neither.
    SectorStack stack;
    SectorNode* node = world->rootSector;
    while (node)
    {
        // A negative type marks a leaf; in a plane node the same field holds the axis offset 0, 4
        // or 8.
        if (node->type < 0)
        {
            leaf(reinterpret_cast<WorldSector*>(node));
            node = stack.Pop();
            continue;
        }
        auto* plane = reinterpret_cast<PlaneSector*>(node);
        float lo = AxisCoordinate(box.inf, plane->type), hi = AxisCoordinate(box.sup, plane->type);
        if (lo < plane->leftExtent)
        {
            // The right side waits on the stack while the left is walked, so a node is visited
            // once and no recursion is needed.
            if (hi > plane->rightExtent)
                stack.Push(plane->right);
            node = plane->left;
        }
        else if (hi > plane->rightExtent)
            node = plane->right;
        else
            node = stack.Pop();
    }
}

BBox BoxAround(const Vector& centre, float radius)
{
    // The upper corner comes first in BBox, then the lower one. A radius of 5 around x = 10 gives
    // sup.x 15 and inf.x 5.
    return {{centre.x + radius, centre.y + radius, centre.z + radius},
            {centre.x - radius, centre.y - radius, centre.z - radius}};
}

// ---- Camera extension ------------------------------------------------------------------------

Camera* WorldBeginUpdate(Camera* camera)
{
    Engine* engine = Engine::Current();
    CameraWorldData* data = CameraWorld(camera);
    // Set before the saved callback runs, so that callback already sees the world. It is null for
    // a camera in no world.
    engine->currentWorld = data->world;
    // A new frame number makes the render stamps left on atomics by earlier updates differ from
    // the current one.
    ++engine->renderFrame;
    // The camera's view and projection change: the shaders' product is made again.
    VertexShader::ForgetViewProjection();
    return data->savedBeginUpdate(camera);
}

Camera* WorldEndUpdate(Camera* camera)
{
    // Cleared before the saved callback, which therefore runs with no current world.
    Engine::Current()->currentWorld = nullptr;
    return CameraWorld(camera)->savedEndUpdate(camera);
}

// Tests, for each plane, the box corner lying furthest to the inner side; if even that is beyond
// the plane, the whole box is. For normal (1, 0, 0) with positiveX set and distance 10, a box from
// x = 11 to 14 gives d = 1 and is outside, while one from 9 to 14 gives -1 and is kept. A box that
// passes may still miss the frustum near an edge where planes meet.
bool OutsideSomePlane(const Camera* camera, const BBox& box)
{
    for (const FrustumPlane& plane : camera->frustumPlanes)
    {
        Vector corner = {plane.positiveX ? box.inf.x : box.sup.x, plane.positiveY ? box.inf.y : box.sup.y,
                         plane.positiveZ ? box.inf.z : box.sup.z};
        float d = plane.normal.x * corner.x + plane.normal.y * corner.y + plane.normal.z * corner.z - plane.distance;
        if (d > 0.0f)
            return true;
    }
    return false;
}

bool AppendFrustumSector(CameraWorldData* data, WorldSector* sector, bool inside)
{
    if (data->count >= data->capacity)
    {
        // One block: the sector pointers, then a flag for each.
        int32_t capacity = data->capacity + kFrustumGrowth;
        // One byte more than a pointer for each entry: with 4-byte pointers, 50 entries take 250
        // bytes.
        const size_t bytes = size_t(capacity) * (sizeof(WorldSector*) + 1);
        void* grown = data->sectors ? Memory::Reallocate(data->sectors, bytes, kFrustumHint)
                                    : Memory::Allocate(bytes, kFrustumHint);
        // The fields are updated only after this test, so on failure they still describe the old
        // list.
        if (!grown)
            return false;
        auto* sectors = static_cast<WorldSector**>(grown);
        // The flags move up by the room the pointers gained.
        auto* flags = reinterpret_cast<uint8_t*>(sectors + capacity);
        // Must run before new pointers are stored, because they will land where the old flags
        // were. The ranges can overlap, hence memmove: growing from 250 to 300 entries with 4-byte
        // pointers moves bytes 1000 to 1249 up to 1200. On the first allocation count is 0 and
        // nothing moves.
        std::memmove(flags, reinterpret_cast<const uint8_t*>(sectors + data->capacity), size_t(data->count));
        data->sectors = sectors;
        data->inside = flags;
        data->capacity = capacity;
    }
    // The flag is written first because the next line advances count, the index both share.
    data->inside[data->count] = inside ? 1 : 0;
    data->sectors[data->count++] = sector;
    return true;
}

void RenderOrderHint(int32_t frontToBack)
{
    Engine* engine = Engine::Current();
    // The hint is optional: a device without the function leaves its entry null and nothing
    // happens.
    if (StandardFunction hint = engine->standardFunctions[kStdRenderOrderHint])
        hint(nullptr, nullptr, frontToBack);
}

FrameObject* SyncFrustumSectors(FrameObject* object)
{
    auto* camera = reinterpret_cast<Camera*>(object);
    CameraWorldData* data = CameraWorld(camera);
    // The planes change: what the list knows of them holds again only once it is made again, and a walk under
    // way knows nothing of its sector.
    data->insideKnown = false;
    data->walkSector = nullptr;
    // The chained callback runs first, so the walk reads the planes and box as it left them. If it
    // fails, the old list stays but insideKnown remains false.
    if (!data->savedSync(object))
        return nullptr;
    World* world = data->world;
    if (!world)
        return object;
    const Vector& position = Frame::GetWorldMatrix(camera->object.frame)->pos;
    const BBox& box = camera->frustumBox;
    // Any order other than back to front takes the near side first in the walk below.
    bool backToFront = world->renderOrder == kWorldBackToFront;
    // Only the count is reset; the block and its capacity are reused, so a list that has reached
    // its usual size allocates nothing.
    data->count = 0;
    SectorStack stack;
    SectorNode* node = world->rootSector;
    while (node)
    {
        if (node->type < 0)
        {
            auto* sector = reinterpret_cast<WorldSector*>(node);
            // Drawing a sector asks whether it needs clipping: the box is at hand here, and the answer holds
            // until the planes change, which makes the list again.
            if (!OutsideSomePlane(camera, sector->box) &&
                !AppendFrustumSector(data, sector, Camera::BoxWhollyInside(camera, &sector->box) != 0))
            {
                // The walk ends but the sync does not fail: the sectors gathered so far stay
                // listed with valid flags.
                WorldError(kErrNoMemory);
                break;
            }
            node = stack.Pop();
            continue;
        }
        auto* plane = reinterpret_cast<PlaneSector*>(node);
        float lo = AxisCoordinate(box.inf, plane->type), hi = AxisCoordinate(box.sup, plane->type);
        // Only a box reaching both sides needs an order. Unlike WalkBox, one that reaches neither
        // still goes right, and the plane test at the leaves decides.
        if (lo < plane->leftExtent && hi > plane->rightExtent)
        {
            // Sides are ordered by where the camera stands. With the plane at 10 and the camera at
            // 12, highSide is true: the right child comes first normally, and the left, farther
            // one first when drawing back to front.
            bool highSide = AxisCoordinate(position, plane->type) > plane->value;
            bool rightFirst = highSide != backToFront;
            // The stacked side is popped only after the whole subtree of the other is finished, so
            // the list comes out in drawing order.
            stack.Push(rightFirst ? plane->left : plane->right);
            node = rightFirst ? plane->right : plane->left;
        }
        else
            node = lo < plane->leftExtent ? plane->left : plane->right;
    }
    // Set only when the walk has ended, so a failed or worldless sync leaves the flags unusable.
    data->insideKnown = true;
    RenderOrderHint(world->renderOrder == kWorldFrontToBack ? 1 : 0);
    return object;
}

void* CameraConstruct(void* object, int32_t offset, int32_t)
{
    auto* camera = static_cast<Camera*>(object);
    CameraWorldData* data = At<CameraWorldData>(object, offset);
    data->sectors = nullptr;
    data->inside = nullptr;
    data->capacity = 0;
    data->count = 0;
    data->insideKnown = false;
    data->walkInside = false;
    data->walkSector = nullptr;
    data->world = nullptr;
    // The callbacks must be saved before they are replaced below, as the hooks chain to the saved
    // ones.
    data->savedBeginUpdate = camera->beginUpdate;
    data->savedEndUpdate = camera->endUpdate;
    data->savedSync = camera->object.sync;
    camera->beginUpdate = WorldBeginUpdate;
    camera->endUpdate = WorldEndUpdate;
    camera->object.sync = SyncFrustumSectors;
    return object;
}

void* CameraDestruct(void* object, int32_t offset, int32_t)
{
    auto* camera = static_cast<Camera*>(object);
    CameraWorldData* data = At<CameraWorldData>(object, offset);
    // Frees the inside flags too, as they lie in the same block.
    Memory::Free(data->sectors);
    data->sectors = nullptr;
    data->inside = nullptr;
    data->capacity = data->count = 0;
    data->insideKnown = false;
    data->walkSector = nullptr;
    // Puts back the callbacks found at construction whatever the fields hold now, so a hook added
    // after ours must be taken off before this runs.
    camera->beginUpdate = data->savedBeginUpdate;
    camera->endUpdate = data->savedEndUpdate;
    camera->object.sync = data->savedSync;
    return object;
}

void* CameraCopy(void* destination, const void* source, int32_t offset, int32_t)
{
    CameraWorldData* to = At<CameraWorldData>(destination, offset);
    const CameraWorldData* from = At<CameraWorldData>(source, offset);
    // The copy's constructor made its own list; it must not share the source's.
    to->sectors = nullptr;
    to->inside = nullptr;
    to->capacity = to->count = 0;
    to->insideKnown = false;
    to->walkSector = nullptr;
    if (from->world)
    {
        // The copy starts with an empty list, so its frame is marked for SyncFrustumSectors to
        // build one. A camera without a frame is accepted.
        MarkFrameDirty(static_cast<Camera*>(destination)->object.frame);
        to->world = from->world;
    }
    return destination;
}

// ---- Atomic extension ---------------------------------------------------------------------------

FrameObject* SyncAtomicSectors(FrameObject* object)
{
    auto* atomic = reinterpret_cast<Atomic*>(object);
    ObjectWorldData* data = AtomicWorld(atomic);
    // Chained first; if it fails, the old ties are left as they were.
    if (!data->savedSync(object))
        return nullptr;
    World* world = data->world;
    if (!world)
        return object;
    // Ties are not compared with the new position: all are dropped and made again, which also
    // keeps an atomic from being tied twice to one sector.
    UntieAtomic(atomic);
    const Sphere* sphere = Atomic::GetWorldBoundingSphere(atomic);
    // Once a tie cannot be had this stays false, and the walk goes on without asking for more. The
    // ties already made remain, and the failure is reported by returning null.
    bool tied = true;
    WalkBox(world, BoxAround(sphere->centre, sphere->radius),
            [&](WorldSector* sector)
            { tied = tied && Tie(atomic, &atomic->sectorTies, sector, &sector->atomicTies, sBlock->atomicTies); });
    if (!tied)
    {
        WorldError(kErrNoMemory);
        return nullptr;
    }
    return object;
}

void* AtomicConstruct(void* object, int32_t offset, int32_t)
{
    auto* atomic = static_cast<Atomic*>(object);
    ObjectWorldData* data = At<ObjectWorldData>(object, offset);
    data->world = nullptr;
    // One behind the current frame, so a new atomic does not pass for one already handled in it:
    // at frame 1 the stamp is 0.
    atomic->renderStamp = Engine::Current()->renderFrame - 1;
    data->savedSync = atomic->object.sync;
    atomic->object.sync = SyncAtomicSectors;
    return object;
}

void* AtomicDestruct(void* object, int32_t offset, int32_t)
{
    auto* atomic = static_cast<Atomic*>(object);
    // Comes out of the sectors' lists first, or they would keep ties to an atomic that no longer
    // exists.
    UntieAtomic(atomic);
    atomic->object.sync = At<ObjectWorldData>(object, offset)->savedSync;
    return object;
}

// ---- Clump extension -------------------------------------------------------------------------------

void* ClumpConstruct(void* object, int32_t offset, int32_t)
{
    *At<ObjectWorldData>(object, offset) = {};
    return object;
}

void* ClumpCopy(void* destination, const void* source, int32_t offset, int32_t)
{
    // The copy joins through World::AddClump instead of having the world pointer copied as lights
    // do. A source in no world leaves the copy in none.
    if (World* world = At<ObjectWorldData>(source, offset)->world)
        World::AddClump(world, static_cast<Clump*>(destination));
    return destination;
}

// ---- Light extension --------------------------------------------------------------------------------

FrameObject* SyncLightSectors(FrameObject* object)
{
    auto* light = reinterpret_cast<Light*>(object);
    ObjectWorldData* data = LightWorld(light);
    if (!data->savedSync(object))
    {
        // Failure is reported as failure: the caller must not take the light as synchronised.
        WorldError(kErrNullArgument);
        return nullptr;
    }
    World* world = data->world;
    // Only local lights are tied to sectors. Global ones, and lights without a world or frame,
    // succeed here with nothing done.
    if (!IsLocal(light) || !world || !light->object.frame)
        return object;
    UntieLight(light);
    // The box around the light's radius is a cube, so near its corners it can tie sectors that the
    // sphere itself does not reach.
    const Vector& position = Frame::GetWorldMatrix(light->object.frame)->pos;
    bool tied = true;
    WalkBox(world, BoxAround(position, light->radius),
            [&](WorldSector* sector)
            { tied = tied && Tie(light, &light->sectorTies, sector, &sector->lightTies, sBlock->lightTies); });
    if (!tied)
    {
        WorldError(kErrNoMemory);
        return nullptr;
    }
    return object;
}

void* LightConstruct(void* object, int32_t offset, int32_t)
{
    auto* light = static_cast<Light*>(object);
    ObjectWorldData* data = At<ObjectWorldData>(object, offset);
    data->world = nullptr;
    data->savedSync = light->object.sync;
    light->object.sync = SyncLightSectors;
    return object;
}

void* LightDestruct(void* object, int32_t, int32_t)
{
    // Leaves no sector with a tie to a light that is going away.
    UntieLight(static_cast<Light*>(object));
    return object;
}

void* LightCopy(void* destination, const void* source, int32_t offset, int32_t)
{
    World* world = At<ObjectWorldData>(source, offset)->world;
    if (!world)
        return destination;
    auto* light = static_cast<Light*>(destination);
    // The light enters the world by hand here: its own pointer, then one of the world's two lists.
    At<ObjectWorldData>(destination, offset)->world = world;
    if (IsLocal(light))
    {
        // Ties are not copied. Marking the frame lets SyncLightSectors make them for the copy; a
        // global light has none and needs no mark.
        MarkFrameDirty(light->object.frame);
        ListLink::InsertAtHead(&world->localLights, &light->worldLink);
    }
    else
        ListLink::InsertAtHead(&world->globalLights, &light->worldLink);
    return destination;
}

// ---- Module block 1289 ----------------------------------------------------------------------------------

void ReleaseTie(void* entry, void* data)
{
    // Only unlinks and does not give the tie back, since CloseModule destroys the whole free list
    // right after the visit.
    auto* tie = static_cast<SectorTie*>(entry);
    ListLink::Unlink(&tie->sectorLink);
    ListLink::Unlink(&tie->objectLink);
}

void* OpenModule(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<WorldObjectsBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    block->atomicTies =
        FreeList::CreateInStorage(int32_t(sizeof(SectorTie)), kAtomicTiesPerBlock, 0, 1, &sAtomicTieList, kModuleHint);
    if (!block->atomicTies)
        return nullptr;
    block->lightTies =
        FreeList::CreateInStorage(int32_t(sizeof(SectorTie)), kLightTiesPerBlock, 0, 1, &sLightTieList, kModuleHint);
    if (!block->lightTies)
    {
        // Undoes the first list so that a failed open leaves nothing behind; sBlock has not been
        // set yet.
        FreeList::Destroy(block->atomicTies);
        block->atomicTies = nullptr;
        return nullptr;
    }
    // Starting at 1 gives atomics made before the first camera update the stamp 0.
    static_cast<Engine*>(engine)->renderFrame = 1;
    // Published last, so code that finds sBlock set can count on both lists.
    sBlock = block;
    return engine;
}

void* CloseModule(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<WorldObjectsBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    // The object modules close after this one: ties still held leave their lists before
    // their memory goes, so the objects are left with empty tie lists.
    for (FreeList* list : {block->atomicTies, block->lightTies})
        if (list)
        {
            FreeList::ForAllUsed(list, ReleaseTie, nullptr);
            FreeList::Destroy(list);
        }
    block->atomicTies = block->lightTies = nullptr;
    // From here on, destructors of atomics and lights that still run find no block and skip
    // untying; their lists were emptied above.
    sBlock = nullptr;
    return engine;
}

// ---- The rights chunk --------------------------------------------------------------------------------------

RightsRecord sPendingRights[4];

// The kind is a template argument because a stream callback is not told which sort of object it
// reads for; each instance fills its own pending record.
template <int32_t Kind> Stream* RightsRead(Stream* stream, int32_t length, void*, int32_t, int32_t)
{
    RightsRecord& record = sPendingRights[Kind];
    uint8_t bytes[8] = {};
    // The plug-in id is required, so fewer than 4 bytes is an error.
    if (length < 4 || !Stream::ReadWords(stream, bytes, 4))
        return nullptr;
    std::memcpy(&record.pluginId, bytes, 4);
    // A chunk of 4 to 7 bytes has no second word, and extraData then keeps the value it had before
    // the read.
    if (length >= 8)
    {
        if (!Stream::ReadWords(stream, bytes + 4, 4))
            return nullptr;
        std::memcpy(&record.extraData, bytes + 4, 4);
    }
    // Skips whatever follows the known words, so the stream stands at the end of the chunk: a
    // length of 12 skips 4, a length of 6 skips 2.
    int32_t rest = length - (length >= 8 ? 8 : 4);
    if (rest > 0 && !Stream::Skip(stream, uint32_t(rest)))
        return nullptr;
    return stream;
}

/// Objects of this build carry no pipeline with an owner, so nothing is written.
int32_t RightsSize(const void*, int32_t, int32_t)
{
    return 0;
}

Stream* RightsWrite(Stream* stream, int32_t, const void*, int32_t, int32_t)
{
    return stream;
}

} // namespace

// ---- Ties -----------------------------------------------------------------------------------------------

SectorTie* SectorTie::FromSectorLink(ListLink* link)
{
    // Steps back from the embedded link to the tie around it. The link must belong to a tie:
    // passing the list head of a sector would give a pointer to no tie, so callers test for an
    // empty list first.
    return reinterpret_cast<SectorTie*>(reinterpret_cast<char*>(link) - offsetof(SectorTie, sectorLink));
}

SectorTie* SectorTie::FromObjectLink(ListLink* link)
{
    return reinterpret_cast<SectorTie*>(reinterpret_cast<char*>(link) - offsetof(SectorTie, objectLink));
}

void UntieAtomic(Atomic* atomic)
{
    if (sBlock)
        Untie(&atomic->sectorTies, sBlock->atomicTies);
}

void UntieLight(Light* light)
{
    if (sBlock)
        Untie(&light->sectorTies, sBlock->lightTies);
}

void UntieSector(WorldSector* sector)
{
    // With the module closed there are no ties left to free.
    if (!sBlock)
        return;
    Engine* engine = Engine::Current();
    // Each tie list is paired with the free list its ties were taken from.
    for (auto [ties, list] :
         {std::pair{&sector->atomicTies, sBlock->atomicTies}, std::pair{&sector->lightTies, sBlock->lightTies}})
        while (!ListLink::IsEmpty(ties))
        {
            SectorTie* tie = SectorTie::FromSectorLink(ties->next);
            ListLink::Unlink(&tie->sectorLink);
            ListLink::Unlink(&tie->objectLink);
            engine->freeListFunctions.giveBack(list, tie);
        }
}

void MarkFrameDirty(Frame* frame)
{
    if (frame)
        Frame::UpdateObjects(frame);
}

CameraWorldData* CameraWorld(const Camera* camera)
{
    return At<CameraWorldData>(camera, sCameraOffset);
}

ObjectWorldData* AtomicWorld(const Atomic* atomic)
{
    return sAtomicOffset < 0 ? nullptr : At<ObjectWorldData>(atomic, sAtomicOffset);
}

ObjectWorldData* ClumpWorld(const Clump* clump)
{
    return sClumpOffset < 0 ? nullptr : At<ObjectWorldData>(clump, sClumpOffset);
}

ObjectWorldData* LightWorld(const Light* light)
{
    return sLightOffset < 0 ? nullptr : At<ObjectWorldData>(light, sLightOffset);
}

RightsRecord* PendingRights(int32_t kind)
{
    // The kind is used as an index unchecked and must be one of the four RightsKind values.
    return &sPendingRights[kind];
}

World* WorldCamera::GetWorld(const Camera* camera)
{
    return CameraWorld(camera)->world;
}

namespace
{
void PrefetchLines(const void* at, size_t bytes)
{
    // One request for each 64 bytes: 100 bytes give two, at offsets 0 and 64.
    for (size_t i = 0; i < bytes; i += 64)
        __builtin_prefetch(static_cast<const char*>(at) + i);
}

// Drawing a sector reads its record, its mesh header, its instance data and the index buffer
// that data names, scattered over memory that the sectors drawn in between pushed out of the
// cache. The walk asks for them a few sectors ahead, each step following a pointer that the
// step before brought in.
void PrefetchAhead(const CameraWorldData* list, int32_t i)
{
    // The stages follow one sector through the steps. Sector 3 has its record fetched at step 0,
    // its mesh header and instance data at step 1, its index buffer and first object at step 2,
    // and is drawn at step 3.
    if (i + 3 < list->count)
        PrefetchLines(list->sectors[i + 3], sizeof(WorldSector));
    if (i + 2 < list->count)
    {
        const WorldSector* sector = list->sectors[i + 2];
        if (sector->meshHeader)
            __builtin_prefetch(sector->meshHeader);
        // Covers the resource entry, the instance header and one mesh record.
        if (sector->instanceData)
            PrefetchLines(sector->instanceData, sizeof(ResourceEntry) + sizeof(InstanceHeader) + sizeof(InstanceMesh));
        // The objects in a sector are found through ties from the free list, scattered like the rest.
        if (sector->atomicTies.next != &sector->atomicTies)
            __builtin_prefetch(sector->atomicTies.next);
    }
    if (i + 1 < list->count)
    {
        const WorldSector* sector = list->sectors[i + 1];
        if (ResourceEntry* entry = sector->instanceData)
            // The first four lines hold the reference count, the store and most of the index ranges a draw checks.
            if (const IDirect3DIndexBuffer9* indices = InstanceData::Header(entry)->indexBuffer)
                PrefetchLines(indices, 256);
        // The first object's flags, render stamp and callback.
        if (sector->atomicTies.next != &sector->atomicTies)
            if (const void* atomic = SectorTie::FromSectorLink(sector->atomicTies.next)->object)
                PrefetchLines(atomic, offsetof(Atomic, renderStamp) + sizeof(uint32_t));
    }
}
} // namespace

Camera* WorldCamera::ForAllFrustumSectors(Camera* camera, SectorCallback callback, void* data)
{
    CameraWorldData* list = CameraWorld(camera);
    // A callback may walk the list again: the outer walk's sector is put back after.
    const WorldSector* const outerSector = list->walkSector;
    const bool outerInside = list->walkInside;
    // The count and the array are read again at each step, because a callback that synchronises
    // the camera can rebuild or move the list.
    for (int32_t i = 0; i < list->count; ++i)
    {
        PrefetchAhead(list, i);
        WorldSector* sector = list->sectors[i];
        // Null when the planes are newer than the list, so FrustumWalkInside answers -1 and not an
        // outdated flag.
        list->walkSector = list->insideKnown ? sector : nullptr;
        list->walkInside = list->inside[i] != 0;
        // A callback stops the walk by returning null; the camera is returned either way.
        if (!callback(sector, data))
            break;
    }
    // Also reached after an early stop, so FrustumWalkInside does not go on answering for a sector
    // whose callback has ended.
    list->walkSector = outerSector;
    list->walkInside = outerInside;
    return camera;
}

int32_t FrustumWalkInside(const Camera* camera, const WorldSector* sector)
{
    // A null sector must be refused here: outside a walk walkSector is null as well, and the
    // comparison below would match.
    if (sCameraOffset < 0 || !sector)
        return -1;
    const CameraWorldData* list = CameraWorld(camera);
    if (list->walkSector != sector)
        return -1;
    return list->walkInside ? 1 : 0;
}

int32_t WorldCamera::GetNumFrustumSectors(const Camera* camera)
{
    return CameraWorld(camera)->count;
}

// ---- Registration ------------------------------------------------------------------------------------------

int32_t WorldObjects::Attach()
{
    bool ok =
        Engine::RegisterPlugin(int32_t(sizeof(WorldObjectsBlock)), kWorldObjectsPluginId, OpenModule, CloseModule) >= 0;
    // The four object extensions are registered even if the engine block failed; their offsets are
    // judged together afterwards.
    sCameraOffset = Camera::RegisterPlugin(int32_t(sizeof(CameraWorldData)), kWorldObjectsPluginId, CameraConstruct,
                                           CameraDestruct, CameraCopy);
    // There is no copy callback: a copied atomic keeps the null world of its constructor and has
    // to be added to a world itself.
    sAtomicOffset = Atomic::RegisterPlugin(int32_t(sizeof(ObjectWorldData)), kWorldObjectsPluginId, AtomicConstruct,
                                           AtomicDestruct, nullptr);
    sClumpOffset = Clump::RegisterPlugin(int32_t(sizeof(ObjectWorldData)), kWorldObjectsPluginId, ClumpConstruct,
                                         nullptr, ClumpCopy);
    sLightOffset = Light::RegisterPlugin(int32_t(sizeof(ObjectWorldData)), kWorldObjectsPluginId, LightConstruct,
                                         LightDestruct, LightCopy);
    ok = ok && sCameraOffset >= 0 && sAtomicOffset >= 0 && sClumpOffset >= 0 && sLightOffset >= 0;

    // Size 0 reserves no memory in the object; the id is registered so that stream callbacks can
    // be attached to it. From here on the first failure skips the remaining registrations.
    ok = ok && Geometry::RegisterPlugin(0, kMeshPluginId, nullptr, nullptr, nullptr) >= 0;
    ok = ok && Geometry::RegisterPluginStream(kMeshPluginId, MeshStreamRead, MeshStreamWrite, MeshStreamSize) >= 0;
    ok = ok && WorldSector::RegisterPlugin(0, kMeshPluginId, nullptr, nullptr, nullptr) >= 0;
    ok = ok && WorldSector::RegisterPluginStream(kMeshPluginId, SectorMeshStreamRead, SectorMeshStreamWrite,
                                                 SectorMeshStreamSize) >= 0;
    ok = ok && NativeData::Attach();

    // Each object kind gets the RightsRead instance that fills its own record, while the write and
    // size callbacks are shared.
    ok = ok && Atomic::RegisterPlugin(0, kRightsPluginId, nullptr, nullptr, nullptr) >= 0;
    ok = ok && Atomic::RegisterPluginStream(kRightsPluginId, RightsRead<kRightsAtomic>, RightsWrite, RightsSize) >= 0;
    ok = ok && World::RegisterPlugin(0, kRightsPluginId, nullptr, nullptr, nullptr) >= 0;
    ok = ok && World::RegisterPluginStream(kRightsPluginId, RightsRead<kRightsWorld>, RightsWrite, RightsSize) >= 0;
    ok = ok && WorldSector::RegisterPlugin(0, kRightsPluginId, nullptr, nullptr, nullptr) >= 0;
    ok = ok &&
         WorldSector::RegisterPluginStream(kRightsPluginId, RightsRead<kRightsSector>, RightsWrite, RightsSize) >= 0;
    ok = ok && Material::RegisterPlugin(0, kRightsPluginId, nullptr, nullptr, nullptr) >= 0;
    ok = ok &&
         Material::RegisterPluginStream(kRightsPluginId, RightsRead<kRightsMaterial>, RightsWrite, RightsSize) >= 0;
    // Registrations that succeeded before a failure are not taken back.
    return ok ? 1 : 0;
}
