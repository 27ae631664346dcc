// Free lists: blocks of fixed-size entries with an occupancy bitmap, the global list of
// free lists and the free list their records come from.
#include "freelist.h"

#include "engine.h"
#include "memory.h"

#include <cstddef>
#include <cstring>

namespace
{

// The global list of every free list, and the free list that records come from. The
// records list lives in static storage, unlinked from the global list so that purging
// and destroying all lists leave it to the end.
ListLink sAllLists = {&sAllLists, &sAllLists};
FreeList sRecords;
// True from OpenModule until DestroyAll. While it is false, records come straight from Memory.
bool sRecordsExist = false;
// Read when a list is created, where false suppresses the blocks allocated in advance.
bool sEnabled = true;

constexpr int32_t kRecordsPerBlock = 16;
constexpr uint32_t kRecordsHint = kMemoryHintEngine;
constexpr uint32_t kScratchHint = kMemoryHintTemporary;

FreeList* FromLink(ListLink* link)
{
    return reinterpret_cast<FreeList*>(reinterpret_cast<char*>(link) - offsetof(FreeList, link));
}

// The padding is counted at its worst case because the block's address is not yet known. With 100
// entries of 32 bytes at alignment 16 and a 16-byte link, that is 16 + 13 + 15 + 3200 = 3244
// bytes.
size_t BlockBytes(const FreeList* list)
{
    return sizeof(ListLink) + size_t(list->bitmapBytes) + size_t(list->alignment - 1) +
           size_t(list->entriesPerBlock) * size_t(list->entrySize);
}

ListLink* NewBlock(FreeList* list, uint32_t hint)
{
    auto* block = static_cast<ListLink*>(Memory::Allocate(BlockBytes(list), hint));
    if (!block)
        return nullptr;
    // Only the bitmap is cleared, which marks each entry free; the entries themselves stay
    // uninitialised.
    std::memset(FreeList::BlockBitmap(block), 0, size_t(list->bitmapBytes));
    ListLink::InsertAtHead(&list->blocks, block);
    return block;
}

// Whole bytes can be compared because Alloc never sets the spare bits behind the last entry.
bool BitmapEmpty(const FreeList* list, ListLink* block)
{
    const uint8_t* bitmap = FreeList::BlockBitmap(block);
    for (int32_t i = 0; i < list->bitmapBytes; ++i)
        if (bitmap[i])
            return false;
    return true;
}

void FreeBlocks(FreeList* list)
{
    while (!ListLink::IsEmpty(&list->blocks))
    {
        ListLink* block = list->blocks.next;
        ListLink::Unlink(block);
        Memory::Free(block);
    }
}

// Records come through the engine's take and give-back functions, so the choice made at
// Engine::Init holds for them too.
FreeList* TakeRecord(uint32_t hint)
{
    if (!sRecordsExist)
        return static_cast<FreeList*>(Memory::Allocate(sizeof(FreeList), hint));
    const Engine* engine = Engine::Current();
    if (engine && engine->freeListFunctions.take)
        return static_cast<FreeList*>(engine->freeListFunctions.take(&sRecords, hint));
    return static_cast<FreeList*>(FreeList::Alloc(&sRecords, hint));
}

void GiveRecordBack(FreeList* record)
{
    if (!sRecordsExist || record == &sRecords)
    {
        Memory::Free(record);
        return;
    }
    const Engine* engine = Engine::Current();
    if (engine && engine->freeListFunctions.giveBack)
        engine->freeListFunctions.giveBack(&sRecords, record);
    else
        FreeList::Free(&sRecords, record);
}

} // namespace

// Rounds the end of the bitmap up to the alignment, which must be a power of two for the mask to
// work: an end at 1029 with alignment 16 gives 1040. The padding depends on the block's address,
// so it is worked out per block.
uint8_t* FreeList::BlockEntries(const FreeList* list, ListLink* block)
{
    uintptr_t bitmapEnd = reinterpret_cast<uintptr_t>(BlockBitmap(block)) + uintptr_t(list->bitmapBytes);
    uintptr_t alignment = uintptr_t(list->alignment);
    return reinterpret_cast<uint8_t*>((bitmapEnd + alignment - 1) & ~(alignment - 1));
}

int32_t FreeList::CountBlocks(const FreeList* list)
{
    int32_t count = 0;
    for (const ListLink* b = list->blocks.next; b != &list->blocks; b = b->next)
        ++count;
    return count;
}

FreeList* FreeList::CreateInStorage(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment,
                                    int32_t blocksInAdvance, FreeList* storage, uint32_t hint)
{
    if (!sEnabled)
        blocksInAdvance = 0;
    // Callers may pass 0 to get the minimum, as OpenModule does.
    if (alignment < kFreeListMinAlignment)
        alignment = kFreeListMinAlignment;
    if (entrySize <= 0 || entriesPerBlock <= 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;

    FreeList* list = storage;
    uint32_t flags = kFreeListReleaseEmpty;
    if (storage)
        flags |= kFreeListCallerStorage;
    else if (!(list = TakeRecord(hint & kMemoryHintDurationMask)))
        return nullptr;

    // Rounding the size keeps every entry aligned, not just the first: 20 bytes at alignment 16
    // become 32. Free divides by this rounded size.
    list->entrySize = (entrySize + alignment - 1) & ~(alignment - 1);
    list->entriesPerBlock = entriesPerBlock;
    // One bit per entry, rounded up to whole bytes: 100 entries need 13.
    list->bitmapBytes = (entriesPerBlock + 7) / 8;
    list->alignment = alignment;
    list->flags = flags;
    ListLink::Init(&list->blocks);
    ListLink::Init(&list->link);

    // The list joins the global list only after these blocks exist, so a failure has just the
    // blocks and an owned record to undo.
    for (int32_t i = 0; i < blocksInAdvance; ++i)
    {
        if (!NewBlock(list, hint))
        {
            FreeBlocks(list);
            if (!storage)
                GiveRecordBack(list);
            return nullptr;
        }
    }
    ListLink::InsertAtHead(&sAllLists, &list->link);
    return list;
}

FreeList* FreeList::Create(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment, uint32_t hint)
{
    return CreateInStorage(entrySize, entriesPerBlock, alignment, 1, nullptr, hint);
}

int32_t FreeList::Destroy(FreeList* list)
{
    // The link lies inside the record, so it must leave the global list before the record is given
    // back. Entries still in use go with their blocks.
    ListLink::Unlink(&list->link);
    FreeBlocks(list);
    if (!(list->flags & kFreeListCallerStorage))
        GiveRecordBack(list);
    return 1;
}

// First fit, starting at the newest block, with the highest bit of each byte standing for its
// lowest index. A first byte of 0xE0 has entries 0 to 2 in use, so bit 3 with mask 0x10 is taken
// and entry 3 is returned.
void* FreeList::Alloc(FreeList* list, uint32_t hint)
{
    for (ListLink* block = list->blocks.next; block != &list->blocks; block = block->next)
    {
        uint8_t* bitmap = BlockBitmap(block);
        for (int32_t byte = 0; byte < list->bitmapBytes; ++byte)
        {
            if (bitmap[byte] == 0xFF)
                continue;
            for (int32_t bit = 0; bit < 8; ++bit)
            {
                int32_t index = byte * 8 + bit;
                // The last byte may be partly used: with 12 entries, byte 1 is full at 0xF0, which
                // the 0xFF test above does not catch.
                if (index >= list->entriesPerBlock)
                    break;
                uint8_t mask = uint8_t(0x80u >> bit);
                if (!(bitmap[byte] & mask))
                {
                    bitmap[byte] |= mask;
                    return BlockEntries(list, block) + size_t(index) * size_t(list->entrySize);
                }
            }
        }
    }
    ListLink* block = NewBlock(list, hint);
    if (!block)
        return nullptr;
    // A new block is empty and holds at least one entry, so entry 0 is taken without a search.
    BlockBitmap(block)[0] = 0x80;
    return BlockEntries(list, block);
}

// Finds the owning block by address range, so the cost grows with the number of blocks. Null means
// the address is not the start of an entry in this list.
FreeList* FreeList::Free(FreeList* list, void* entry)
{
    auto address = reinterpret_cast<uintptr_t>(entry);
    uintptr_t areaBytes = uintptr_t(list->entriesPerBlock) * uintptr_t(list->entrySize);
    for (ListLink* block = list->blocks.next; block != &list->blocks; block = block->next)
    {
        auto first = reinterpret_cast<uintptr_t>(BlockEntries(list, block));
        if (address < first || address >= first + areaBytes)
            continue;
        // An address inside an entry rather than at its start is no entry of the list.
        if ((address - first) % uintptr_t(list->entrySize) != 0)
            return nullptr;
        // With 32-byte entries, an address 320 bytes in is index 10: byte 1, mask 0x20.
        size_t index = (address - first) / uintptr_t(list->entrySize);
        uint8_t* bitmap = BlockBitmap(block);
        bitmap[index / 8] &= uint8_t(~(0x80u >> (index % 8)));
        if ((list->flags & kFreeListReleaseEmpty) && BitmapEmpty(list, block))
        {
            ListLink::Unlink(block);
            Memory::Free(block);
        }
        return list;
    }
    return nullptr;
}

// Takes only the size from the list and sets no bitmap bit, so ForAllUsed does not visit such an
// entry and Free does not find it. It has to go back through FreeUnpooled.
void* FreeList::AllocUnpooled(FreeList* list, uint32_t hint)
{
    return Memory::Allocate(size_t(list->entrySize), hint);
}

FreeList* FreeList::FreeUnpooled(FreeList* list, void* entry)
{
    Memory::Free(entry);
    return list;
}

FreeList* FreeList::ForAllUsed(FreeList* list, FreeListCallback callback, void* data)
{
    ListLink* block = list->blocks.next;
    while (block != &list->blocks)
    {
        auto* scratch = static_cast<uint8_t*>(Memory::Allocate(size_t(list->bitmapBytes), kScratchHint));
        // Callbacks for earlier blocks may already have run when this fails.
        if (!scratch)
            return nullptr;
        // The walk follows a copy of the bitmap, so entries the callback takes from this block are
        // not visited.
        std::memcpy(scratch, BlockBitmap(block), size_t(list->bitmapBytes));
        ListLink* next = block->next;
        // Entry addresses are taken before any callback runs: a callback that gives
        // back the block's last entry frees the block.
        uint8_t* entries = BlockEntries(list, block);
        for (int32_t index = 0; index < list->entriesPerBlock; ++index)
            if (scratch[index / 8] & (0x80u >> (index % 8)))
                callback(entries + size_t(index) * size_t(list->entrySize), data);
        Memory::Free(scratch);
        block = next;
    }
    return list;
}

int32_t FreeList::Purge(FreeList* list)
{
    if (ListLink::IsEmpty(&list->blocks))
        return 0;
    // Take the whole chain off, then put back each block that holds entries at the
    // head: the kept blocks end in reverse order.
    ListLink taken = {list->blocks.next, list->blocks.prev};
    // The neighbours still point at the list's own head, so they are redirected to the local one
    // before that head is reset. An empty list would have no such neighbours, hence the early
    // return.
    taken.next->prev = &taken;
    taken.prev->next = &taken;
    ListLink::Init(&list->blocks);
    int32_t released = 0;
    while (!ListLink::IsEmpty(&taken))
    {
        ListLink* block = taken.next;
        ListLink::Unlink(block);
        if (BitmapEmpty(list, block))
        {
            Memory::Free(block);
            ++released;
        }
        else
            ListLink::InsertAtHead(&list->blocks, block);
    }
    return released * list->entrySize;
}

int32_t FreeList::PurgeAll()
{
    int32_t total = 0;
    for (ListLink* link = sAllLists.next; link != &sAllLists; link = link->next)
    {
        int32_t released = Purge(FromLink(link));
        if (released > 0)
            total += released;
    }
    return total;
}

void FreeList::DestroyAll()
{
    // Destroy unlinks the list it is given, which moves the loop on. The records list must outlast
    // this loop because the records go back to it.
    while (!ListLink::IsEmpty(&sAllLists))
        Destroy(FromLink(sAllLists.next));
    if (sRecordsExist)
    {
        FreeBlocks(&sRecords);
        sRecordsExist = false;
    }
}

int32_t FreeList::OpenModule()
{
    ListLink::Init(&sAllLists);
    sRecordsExist = false;
    // No block is made in advance, so the first one is allocated when a record is first taken.
    if (!CreateInStorage(sizeof(FreeList), kRecordsPerBlock, 0, 0, &sRecords, kRecordsHint))
        return 0;
    ListLink::Unlink(&sRecords.link);
    sRecordsExist = true;
    return 1;
}

void FreeList::SetEnabled(bool enabled)
{
    sEnabled = enabled;
}

bool FreeList::IsEnabled()
{
    return sEnabled;
}

// ---- Plug-in pools ---------------------------------------------------------------------------------

bool PluginPool::Stands() const
{
    if (!list)
        return false;
    // Membership in the global list is the test because Destroy unlinks a list, while the pool's
    // pointer keeps its value after DestroyAll.
    for (const ListLink* link = sAllLists.next; link != &sAllLists; link = link->next)
        if (link == &list->link)
            return true;
    return false;
}

void PluginPool::Drop()
{
    // DestroyAll may already have destroyed the list, and it must not be destroyed twice.
    if (Stands())
        FreeList::Destroy(list);
    list = nullptr;
    live = 0;
}

int32_t PluginPool::Open(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment, uint32_t hint)
{
    // Records an earlier engine left when it closed still belong to this list, unless an
    // engine terminated since took every list down.
    if (!Stands())
    {
        list = FreeList::CreateInStorage(entrySize, entriesPerBlock, alignment, 1, &storage, hint);
        live = 0;
    }
    // An already standing list is reused with its live count, so older entries can still be given
    // back.
    open = list != nullptr;
    return open ? 1 : 0;
}

void PluginPool::Close()
{
    open = false;
    // With entries outstanding the list stays, and the GiveBack that brings the count to zero
    // drops it.
    if (live == 0)
        Drop();
}

void* PluginPool::Take(uint32_t hint)
{
    if (!open || !list)
        return nullptr;
    void* entry = Engine::Current()->freeListFunctions.take(list, hint);
    if (entry)
        ++live;
    // Failed takes are not counted, since nothing would come back to balance them.
    return entry;
}

void PluginPool::GiveBack(void* entry)
{
    if (!entry || !list)
        return;
    // An open pool skips the walk through the global list. A closed one must check, because its
    // list may have been destroyed since.
    if (open || Stands())
    {
        Engine::Current()->freeListFunctions.giveBack(list, entry);
        --live;
    }
    // If Close left three entries out, the third one given back drops the list.
    if (!open && live <= 0)
        Drop();
}
