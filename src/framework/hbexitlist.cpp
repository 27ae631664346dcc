// HbExitList: the singletons' destroy callbacks.
#include "hbexitlist.h"

#include "hbptr.h"

namespace
{
// Keeps a list of callbacks and runs them in reverse order of adding, so what was registered last
// is torn down first. The list is made on first use; running it empties it but keeps the object
// until Destroy.
HbExitList* gExitList = nullptr;
bool gHasRun = false;
} // namespace

HbExitList* HbExitList::Instance()
{
    if (!gExitList)
    {
        // Makes the heap first: it registers the exit handler that runs this list.
        InitFrameworkHeap();
        // Tested again because the list may have been made while InitFrameworkHeap ran.
        if (!gExitList)
        {
            // Set before HbHandlesManager::Instance is called, so a nested call to Instance finds
            // this list.
            gExitList = new HbExitList();
            HbHandlesManager::Instance();
        }
    }
    return gExitList;
}

void HbExitList::Add(HbExitCallback callback)
{
    if (HbExitList* list = Instance())
        list->mCallbacks.Add(reinterpret_cast<void*>(callback));
}

void HbExitList::RunAll()
{
    gHasRun = true;
    HbExitList* list = gExitList;
    if (!list)
        return;
    for (int32_t i = list->mCallbacks.GetCount() - 1; i >= 0; --i)
        reinterpret_cast<HbExitCallback>(list->mCallbacks[i])();
    list->mCallbacks.RemoveAll();
}

bool HbExitList::HasRun()
{
    return gHasRun;
}

void HbExitList::Destroy()
{
    delete gExitList;
    gExitList = nullptr;
}

int32_t HbExitList::Count()
{
    return gExitList ? gExitList->mCallbacks.GetCount() : 0;
}

HbExitCallback HbExitList::At(int32_t index)
{
    if (!gExitList || index < 0 || index >= gExitList->mCallbacks.GetCount())
        return nullptr;
    return reinterpret_cast<HbExitCallback>(gExitList->mCallbacks[index]);
}
