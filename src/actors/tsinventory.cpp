// Inventory items, inventories and their save records.
#include "tsinventory.h"

#include "hbsavefile.h"
#include "tsactor.h"
#include "tsactorlayer.h"
#include "tsscriptbinding.h"
#include "tsweaponshoot.h"
#include "w3dnode.h"

#include <Python.h>

// Carries named items in an ordered list and moves the list to and from a save stream. The list
// holds one reference on an item and the item holds one on its actor, so taking an item out ends
// with a release. Adding hides the actor; removing either has its script delete it or parks it out
// of the way, while removal by name hands it back still hidden. Saved records carry a word count
// ahead of the actor's data, and loading checks such counts against the bytes left before trusting
// them.
HB_DEFINE_CLASS_POOL(TsInventoryItem, "TsInventoryItem", TsInventoryItem::kPoolSize);
HB_DEFINE_CLASS_POOL(TsInventory, "TsInventory", TsInventory::kPoolSize);

namespace
{
constexpr const char* kNone = "None";
/// The least an item takes in a stream: six empty strings and its word count.
constexpr int64_t kSmallestItem = 6 + 4;

/// Bytes between the read position and the end of the save buffer.
int64_t Remaining(HbSaveFile* save)
{
    // Without a save or a memory buffer the answer is 0, so the callers' bounds checks then let
    // only counts of zero through.
    HbMemoryStreamBuf* buffer = save ? save->GetMemoryBuffer() : nullptr;
    return buffer ? int64_t(buffer->GetCapacity()) - buffer->Tell() : 0;
}

bool HasScriptObject(TsActor* actor)
{
    // Python's None is an object like others, so a null test alone would take an actor bound to
    // None for a scripted one.
    return actor && actor->GetScriptObject() && actor->GetScriptObject() != Py_None;
}

void SetVisible(TsActor* actor, bool visible)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node)
        return;
    const uint32_t flags = node->GetFlags();
    node->SetFlags(visible ? flags | W3dNode::kVisible : flags & ~uint32_t(W3dNode::kVisible));
}
} // namespace

// This must agree with what the actor's class writes after its names. A class that starts saving
// words has to be counted here, or a reader that skips its record stops short and takes the
// leftover words for the next item.
int32_t TsActorSavedWordCount(TsActor* actor)
{
    return HbCastTo<TsWeaponShoot>(actor) ? 1 : 0;
}

// ---- TsInventoryItem ----------------------------------------------------------------------------------

TsInventoryItem::~TsInventoryItem()
{
    SetActor(nullptr);
}

void TsInventoryItem::SetActor(TsActor* actor)
{
    // The new reference is taken before the old one is dropped, so that setting the actor already
    // held cannot destroy it in between.
    if (actor)
        actor->AddRef();
    if (mActor)
        mActor->Release();
    mActor = actor;
}

int32_t TsInventoryItem::Save(HbSaveFile* save)
{
    if (!save || !save->WriteString(mName.c_str()) || !save->WriteString(mTexts[0].c_str()) ||
        !save->WriteString(mTexts[1].c_str()))
        return 0;
    // The actor's class data is counted first, so that a reader that cannot make the actor
    // again still knows how much to pass over.
    if (HasScriptObject(mActor))
        return save->WriteInt32(TsActorSavedWordCount(mActor)) && mActor->Save(save) ? 1 : 0;
    // The same layout as a record with an actor, a count and three strings, so Load needs no flag
    // to tell them apart.
    return save->WriteInt32(0) && save->WriteString(kNone) && save->WriteString(kNone) && save->WriteString(kNone) ? 1
                                                                                                                   : 0;
}

int32_t TsInventoryItem::Load(HbSaveFile* save)
{
    SetActor(nullptr);
    int32_t words = 0;
    std::string names[3];
    // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass. With 8 bytes left, a count of 3 needs 12 and is refused.
    if (!save || !save->ReadString(mName) || !save->ReadString(mTexts[0]) || !save->ReadString(mTexts[1]) ||
        !save->ReadInt32(words) || words < 0 || int64_t(words) * 4 > Remaining(save) || !save->ReadString(names[0]) ||
        !save->ReadString(names[1]) || !save->ReadString(names[2]))
        return 0;
    if (names[0] != kNone && names[1] != kNone && names[2] != kNone)
    {
        TsCreateScriptObject(names[0].c_str(), names[1].c_str(), names[2].c_str());
        PyErr_Clear();
        // Whether the script object was made is judged by this lookup alone; an error from the
        // making has been cleared and does not fail the load.
        TsActor* actor = TsFindActorByName(names[1].c_str());
        // The actor reads its own words only if its class expects as many as were saved. Otherwise
        // it is still kept, but the words are skipped below.
        if (actor && TsActorSavedWordCount(actor) == words)
        {
            SetActor(actor);
            return actor->Load(save) ? 1 : 0;
        }
        SetActor(actor);
    }
    // Words nobody reads here are passed over so that the next record starts where it should.
    for (int32_t i = 0; i < words; ++i)
    {
        int32_t word = 0;
        if (!save->ReadInt32(word))
            return 0;
    }
    return 1;
}

// ---- TsInventory ---------------------------------------------------------------------------------------

TsInventory::~TsInventory()
{
    RemoveAll();
    mItems.RemoveAll();
}

TsInventoryItem* TsInventory::FindItem(const char* name) const
{
    for (int32_t i = 0; name && i < mItems.GetCount(); ++i)
        if (GetItem(i)->mName == name)
            return GetItem(i);
    return nullptr;
}

int32_t TsInventory::Add(TsInventoryItem* item)
{
    // A null name finds nothing, and among equal names the earliest added wins.
    if (!item || (!mDuplicatesAllowed && Contains(item->mName.c_str())))
        return 0;
    if (mItems.Add(item) < 0)
        return 0;
    // The reference is taken only once the list has accepted the item, so a failed Add leaves the
    // caller's count unchanged.
    item->AddRef();
    SetVisible(item->GetActor(), false);
    return 1;
}

int32_t TsInventory::Remove(TsInventoryItem* item)
{
    int32_t index = -1;
    for (int32_t i = 0; item && i < mItems.GetCount(); ++i)
        if (mItems[i] == item)
            index = i;
    if (index < 0)
        return 0;
    if (TsActor* actor = item->GetActor())
    {
        // Any answer but 0 means the script did not delete the actor. The Python error is then
        // cleared, so that it does not surface in a later, unrelated call.
        if (TsActorScriptDelete(actor) != 0)
        {
            PyErr_Clear();
            SetVisible(actor, true);
            const Vector away = {0.0f, kOutOfTheWay, 0.0f};
            actor->SetPosition(&away);
        }
    }
    // The list's reference is dropped only after this, so the item is still alive while
    // OnItemTakenOut runs.
    TakeOut(index);
    item->Release();
    return 1;
}

int32_t TsInventory::RemoveItem(const char* name)
{
    TsInventoryItem* item = FindItem(name);
    return item ? Remove(item) : 0;
}

TsActor* TsInventory::RemoveByName(const char* name)
{
    for (int32_t index = 0; name && index < mItems.GetCount(); ++index)
    {
        TsInventoryItem* item = GetItem(index);
        if (item->mName != name)
            continue;
        // The actor outlives the item: the caller takes over, the world keeps its own hold.
        TsActor* actor = item->GetActor();
        SetVisible(actor, false);
        TakeOut(index);
        if (actor)
            actor->AddRef();
        item->Release();
        if (actor)
            actor->Release();
        return actor;
    }
    return nullptr;
}

void TsInventory::TakeOut(int32_t index)
{
    // With A, B, C, D and index 1 the moves give A, C, D, D, and the shrink then drops the second
    // D. No reference changes here; the caller releases the item.
    for (int32_t i = index; i + 1 < mItems.GetCount(); ++i)
        mItems[i] = mItems[i + 1];
    mItems.SetSize(mItems.GetCount() - 1);
    OnItemTakenOut(index);
}

void TsInventory::RemoveAll()
{
    // Each pass shortens the list by one, so it ends. Run from the destructor, OnItemTakenOut
    // reaches this class's empty version, not an override in a derived class.
    while (mItems.GetCount() > 0)
        Remove(GetItem(0));
}

void TsInventory::ForEach(ItemFunction fn, void* data)
{
    // The count is read again on each pass, but a callback that removes the current item makes the
    // loop step over the one that moves into its place.
    for (int32_t i = 0; fn && i < mItems.GetCount(); ++i)
        if (!fn(GetItem(i), data))
            break;
}

int32_t TsInventory::Save(HbSaveFile* save)
{
    if (!save || !save->WriteInt32(mItems.GetCount()))
        return 0;
    int32_t done = 1;
    for (int32_t i = 0; done && i < mItems.GetCount(); ++i)
        done = GetItem(i)->Save(save);
    return done;
}

int32_t TsInventory::Load(HbSaveFile* save)
{
    RemoveAll();
    int32_t count = 0;
    // A count of 5 needs at least 50 bytes to follow, so a damaged count is refused before
    // anything is made.
    if (!save || !save->ReadInt32(count) || count < 0 || int64_t(count) * kSmallestItem > Remaining(save))
        return 0;
    for (int32_t i = 0; i < count; ++i)
    {
        auto* item = new TsInventoryItem();
        if (!item)
            return 0;
        // The loader's own reference, given up below: an item that was added then lives by the
        // list's reference, and one refused as a duplicate is let go.
        item->AddRef();
        const int32_t loaded = item->Load(save);
        if (loaded && (mDuplicatesAllowed || !Contains(item->mName.c_str())))
            Add(item);
        item->Release();
        // A record that could not be read leaves the stream at an unknown place.
        if (!loaded)
            break;
    }
    return 1;
}

// The answer is ForEach's: 0 stops at a match, 1 goes on. Without a match the item field is not
// written, so the caller must clear it first. A null actor matches the first item that has none.
int32_t TsInventoryItemMatchesActor(TsInventoryItem* item, void* match)
{
    auto* wanted = static_cast<TsInventoryMatch*>(match);
    if (item && wanted && item->GetActor() == wanted->actor)
    {
        wanted->item = item;
        return 0;
    }
    return 1;
}
