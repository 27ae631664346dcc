// The camera registry: module state reached only through its functions.
#include "tscameraregistry.h"

#include "hbgrowarray.h"
#include "hbptr.h"
#include "tscamera.h"
#include "w3dframe.h"
#include "wrenderer.h"
#include "wscene.h"

namespace
{
// Keeps cameras under small reusable ids in an active and an inactive list, and tracks the one the
// renderer views through. AddCamera files an entry as inactive, and activation moves it between
// the lists, so an id sits in one list at a time. Each entry owns one reference to its camera,
// taken in AddCamera and dropped in Destroy, and holds its scene by handle because the scene may
// go first. The current camera is a bare pointer to an entry in either list, so Destroy must clear
// it before freeing that entry.
struct Entry : HbAllocated
{
    TsCamera* camera;
    int32_t id;
    HbHandlePtr scene;
};

struct Registry
{
    HbPtrArray active;
    HbPtrArray inactive;
    /// Ids given back, oldest first.
    HbGrowArray<int32_t> freeIds;
    int32_t lastId = -1;
    Entry* current = nullptr;
};

/// Never destroyed: cameras may still be registered while the program's statics go.
Registry& State()
{
    static Registry* registry = new Registry();
    return *registry;
}

int32_t IndexOf(HbPtrArray& list, int32_t id)
{
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (static_cast<Entry*>(list[i])->id == id)
            return i;
    return -1;
}

void RemoveAt(HbPtrArray& list, int32_t index)
{
    const int32_t count = list.GetCount();
    // Shifting keeps the order, which for the active list is the order in which cameras are placed
    // and settled.
    for (int32_t i = index; i + 1 < count; ++i)
        list[i] = list[i + 1];
    list.SetSize(count - 1);
}

void RemoveAt(HbGrowArray<int32_t>& list, int32_t index)
{
    const int32_t count = list.GetCount();
    // Order matters here too, since AddCamera takes the id at the front as the oldest.
    for (int32_t i = index; i + 1 < count; ++i)
        list[i] = list[i + 1];
    list.SetSize(count - 1);
}

/// Detaches and releases the entry's camera and frees the entry.
void Destroy(Entry* entry)
{
    Registry& r = State();
    if (r.current == entry)
    {
        r.current = nullptr;
        // The renderer must not go on viewing through a camera the registry let go.
        WRenderer* renderer = WRenderer::Instance();
        if (renderer && renderer->GetCamera().GetObject() == entry->camera)
            renderer->SetCamera(nullptr);
    }
    // With the scene gone there is no root to ask, so detaching is skipped. A camera that now
    // hangs under another parent is left there, and only the registry's reference is dropped.
    if (entry->scene.IsValid())
    {
        auto* scene = static_cast<WScene*>(entry->scene.GetObject());
        if (W3dFrame* root = scene->GetRoot(); root && entry->camera->GetParent() == root)
            root->RemoveChild(entry->camera);
    }
    entry->camera->Release();
    delete entry;
}

void RemoveAll()
{
    Registry& r = State();
    for (HbPtrArray* list : {&r.active, &r.inactive})
    {
        for (int32_t i = 0; i < list->GetCount(); ++i)
            Destroy(static_cast<Entry*>((*list)[i]));
        list->RemoveAll();
    }
    r.freeIds.RemoveAll();
    r.current = nullptr;
}

Entry* Find(int32_t id, bool inactiveFirst)
{
    Registry& r = State();
    HbPtrArray* lists[2] = {&r.active, &r.inactive};
    if (inactiveFirst)
        std::swap(lists[0], lists[1]);
    for (HbPtrArray* list : lists)
        if (int32_t index = IndexOf(*list, id); index >= 0)
            return static_cast<Entry*>((*list)[index]);
    return nullptr;
}

void Move(HbPtrArray& from, HbPtrArray& to, int32_t id)
{
    const int32_t index = IndexOf(from, id);
    // Added to the new list before it leaves the old one, so a failed Add leaves the entry
    // registered where it was.
    if (index < 0 || to.Add(from[index]) < 0)
        return;
    RemoveAt(from, index);
}
} // namespace

void TsCameraRegistry::Reset()
{
    RemoveAll();
    State().lastId = -1;
}

int32_t TsCameraRegistry::AddCamera(TsCamera* camera, WScene* scene)
{
    Registry& r = State();
    if (!camera)
        return -1;
    auto* entry = new Entry();
    if (!entry)
        return -1;
    const bool reused = r.freeIds.GetCount() > 0;
    // With a last id of 4 and ids 1 and 3 given back in that order, the next three cameras get 1,
    // 3 and 5.
    entry->id = reused ? r.freeIds[0] : r.lastId + 1;
    entry->camera = camera;
    entry->scene.Assign(scene);
    // The id, the reference and the scene link are taken only after this succeeds, so a failure
    // has just the entry to undo.
    if (r.inactive.Add(entry) < 0)
    {
        delete entry;
        return -1;
    }
    if (reused)
        RemoveAt(r.freeIds, 0);
    else
        r.lastId = entry->id;
    camera->AddRef();
    if (W3dFrame* root = scene ? scene->GetRoot() : nullptr)
        root->AttachChild(camera);
    return entry->id;
}

int32_t TsCameraRegistry::RemoveCamera(int32_t id)
{
    Registry& r = State();
    for (HbPtrArray* list : {&r.active, &r.inactive})
    {
        const int32_t index = IndexOf(*list, id);
        if (index < 0)
            continue;
        auto* entry = static_cast<Entry*>((*list)[index]);
        r.freeIds.Add(id);
        // Taken out of the list before Destroy frees it, so the list never holds a dead entry.
        RemoveAt(*list, index);
        Destroy(entry);
        return 0;
    }
    return -1;
}

void TsCameraRegistry::ActivateCamera(int32_t id)
{
    Move(State().inactive, State().active, id);
}

void TsCameraRegistry::DeactivateCamera(int32_t id)
{
    Move(State().active, State().inactive, id);
}

void TsCameraRegistry::SetCurrentCamera(int32_t id)
{
    Registry& r = State();
    if (Entry* entry = Find(id, true))
        r.current = entry;
    // Runs for an unknown id too, handing the renderer the unchanged current camera, or null when
    // there is none.
    if (WRenderer* renderer = WRenderer::Instance())
        renderer->SetCamera(r.current ? r.current->camera : nullptr);
}

TsCamera* TsCameraRegistry::GetCamera(int32_t id)
{
    Entry* entry = Find(id, false);
    return entry ? entry->camera : nullptr;
}

void TsCameraRegistry::SetCameraPlacement(int32_t id, const void* placement)
{
    if (Entry* entry = Find(id, false))
        entry->camera->SetPlacement(placement);
}

int32_t TsCameraRegistry::GetCurrentCameraId()
{
    return State().current ? State().current->id : -1;
}

Frame* TsCameraRegistry::GetCurrentCameraNode()
{
    return State().current ? State().current->camera->GetEngineFrame() : nullptr;
}

void TsCameraRegistry::UpdateActiveCameras()
{
    // Only this list is walked, so a current camera that was never activated gets no
    // ApplyPlacement from here.
    HbPtrArray& active = State().active;
    for (int32_t i = 0; i < active.GetCount(); ++i)
        static_cast<Entry*>(active[i])->camera->ApplyPlacement();
}

void TsCameraRegistry::SettleActiveCameras()
{
    HbPtrArray& active = State().active;
    for (int32_t i = 0; i < active.GetCount(); ++i)
        static_cast<Entry*>(active[i])->camera->SettleAfterPoses();
}

void TsCameraRegistry::Clear()
{
    // Unlike Reset this leaves lastId alone: after ids 0 to 2 the next camera gets 3, where Reset
    // would start again at 0.
    RemoveAll();
}

int32_t TsCameraRegistry::GetActiveCount()
{
    return State().active.GetCount();
}

int32_t TsCameraRegistry::GetInactiveCount()
{
    return State().inactive.GetCount();
}
