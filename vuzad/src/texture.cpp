// Textures and texture dictionaries: the records, their lists, the find-or-load read and
// the texture module with its free lists and current dictionary.
#include "texture.h"

#include "device.h"
#include "engine.h"
#include "error.h"
#include "freelist.h"
#include "memory.h"
#include "raster.h"
#include "stringfunctions.h"
#include "texture_local.h"

#include <cstring>

namespace
{

// Keeps textures and dictionaries as free-list entries, chained through links embedded in the
// records. OpenModule sets up the engine's module block and publishes it in sBlock; while that is
// null, creating and reading give null. Texture::Read asks the block's find function first, then
// its read function, and puts a newly loaded texture into the current dictionary. Entering a
// dictionary does not raise a texture's count, but destroying the dictionary releases one
// reference on each texture in it.
constexpr int32_t kTexturesPerBlock = 128;
constexpr int32_t kDictionariesPerBlock = 5;
constexpr uint32_t kTextureChunkType = 0x06;
constexpr uint32_t kDictionaryChunkType = 0x16;

// Starts at the bare record size. OpenModule takes the entry size from here, so plug-ins must be
// registered before the module opens.
PluginRegistry sTextureRegistry = PluginRegistry::Initial(int32_t(sizeof(Texture)));
PluginRegistry sDictionaryRegistry = PluginRegistry::Initial(int32_t(sizeof(TextureDictionary)));
FreeList sTextureList;
FreeList sDictionaryList;
// Points into the engine's own memory; set by OpenModule and null again after CloseModule.
TextureModuleBlock* sBlock = nullptr;

void Report(int32_t code)
{
    Error::Report(kCorePluginId, code);
}

// Copies at most 31 characters; a longer name is cut and reported.
void CopyName(char* field, const char* name)
{
    if (!name)
        name = "";
    size_t length = std::strlen(name);
    // The terminator needs the last byte: 31 characters fit whole, while 32 are cut to 31 with the
    // zero in field[31].
    if (length >= size_t(kTextureNameSize))
    {
        Report(Error::MakeCode(kErrNameTruncated, name));
        length = kTextureNameSize - 1;
    }
    std::memcpy(field, name, length);
    field[length] = '\0';
}

// Steps back from the embedded link to its record. The list head in the module block is no
// dictionary's link and must not be passed in.
TextureDictionary* FromModuleLink(ListLink* link)
{
    return reinterpret_cast<TextureDictionary*>(reinterpret_cast<char*>(link) - offsetof(TextureDictionary, link));
}

void Unlink(Texture* texture)
{
    // A non-null dictionary is what marks the link as being in a list. Clearing it below makes a
    // second call do nothing, which TextureDictionary::Destroy relies on when Texture::Destroy
    // unlinks again.
    if (texture->dictionary)
        ListLink::Unlink(&texture->dictionaryLink);
    texture->dictionary = nullptr;
}

} // namespace

TextureModuleBlock* texturemodule::Block()
{
    return sBlock;
}

// ---- Textures -------------------------------------------------------------------------------------

Texture* Texture::Create(Raster* raster)
{
    if (!sBlock)
        return nullptr;
    Engine* engine = Engine::Current();
    // An entry is sTextureRegistry.size bytes, with plug-in data behind the record. Assigning
    // Texture{} resets the declared fields only; the plug-in data is left to InitObject.
    auto* texture =
        static_cast<Texture*>(engine->freeListFunctions.take(sBlock->textures, kMemoryHintObject | kTextureChunkType));
    if (!texture)
        return nullptr;
    *texture = Texture{};
    texture->raster = raster;
    ListLink::Init(&texture->dictionaryLink);
    texture->filterAddressing = kTextureDefaultFilterAddressing;
    texture->refCount = 1;
    if (!PluginRegistry::InitObject(&sTextureRegistry, texture))
    {
        // The entry goes straight back to the list and not through Destroy, which would also
        // destroy the caller's raster.
        engine->freeListFunctions.giveBack(sBlock->textures, texture);
        return nullptr;
    }
    return texture;
}

int32_t Texture::Destroy(Texture* texture)
{
    // A count of 2 drops to 1 and the texture stays in its dictionary; a count of 1 goes on to the
    // teardown.
    if (texture->refCount >= 2)
    {
        --texture->refCount;
        return 1;
    }
    // Plug-in data is torn down first, while the raster, names and dictionary are still in place.
    // The texture must leave its list before the entry is given back, or the dictionary would keep
    // a link into a free entry.
    PluginRegistry::DeinitObject(&sTextureRegistry, texture);
    Unlink(texture);
    if (texture->raster)
        Raster::Destroy(texture->raster);
    Memory::Free(texture->fileNames);
    texture->fileNames = nullptr;
    Engine::Current()->freeListFunctions.giveBack(sBlock->textures, texture);
    return 1;
}

Texture* Texture::SetName(Texture* texture, const char* name)
{
    CopyName(texture->name, name);
    return texture;
}

Texture* Texture::SetMaskName(Texture* texture, const char* maskName)
{
    CopyName(texture->maskName, maskName);
    return texture;
}

const char* Texture::GetFileName(const Texture* texture)
{
    // SetName leaves fileNames alone, so a renamed texture still answers with the name it was
    // loaded by.
    return texture->fileNames ? texture->fileNames : texture->name;
}

const char* Texture::GetFileMaskName(const Texture* texture)
{
    // The mask name starts behind the first terminator: for "wood\0woodm\0" the length is 4, and 4
    // + 1 leads to "woodm".
    return texture->fileNames ? texture->fileNames + std::strlen(texture->fileNames) + 1 : texture->maskName;
}

Texture* Texture::SetRaster(Texture* texture, Raster* raster)
{
    if (!raster)
    {
        texture->raster = nullptr;
        return texture;
    }
    Engine* engine = Engine::Current();
    StandardFunction function = engine ? engine->standardFunctions[kStdTextureSetRaster] : nullptr;
    // The device function gets the address of the field, and this code does not write the raster
    // itself. Without an engine or a function the answer is null.
    return (function && function(&texture->raster, raster, 0)) ? texture : nullptr;
}

Texture* Texture::DefaultFind(const char* name)
{
    if (!sBlock)
        return nullptr;
    // A current dictionary limits the search to itself: a miss there does not go on to the others.
    if (sBlock->current)
        return TextureDictionary::FindTexture(sBlock->current, name);
    // The list is a ring through its head, so the walk ends on coming back to the head, at once
    // when there are no dictionaries.
    for (ListLink* link = sBlock->dictionaries.next; link != &sBlock->dictionaries; link = link->next)
        if (Texture* texture = TextureDictionary::FindTexture(FromModuleLink(link), name))
            return texture;
    return nullptr;
}

Texture* Texture::Read(const char* name, const char* maskName)
{
    if (!sBlock || !name)
        return nullptr;
    if (Texture* found = sBlock->find(name))
    {
        // The find step hands out no reference, so the caller's is added here. A texture loaded by
        // one Read and found by a second has count 2 and needs two Destroy calls.
        ++found->refCount;
        return found;
    }
    Texture* texture = sBlock->read(name, maskName);
    if (!texture)
    {
        Report(Error::MakeCode(kCoreErrTextureNotFound, name));
        return nullptr;
    }
    // The count stays 1, so the caller's Destroy can end the texture and take it out of the
    // dictionary. With no current dictionary it joins none, and DefaultFind will not see it on the
    // next read.
    if (sBlock->current)
        TextureDictionary::AddTexture(sBlock->current, texture);
    return texture;
}

// ---- Mipmapping flags --------------------------------------------------------------------------------

int32_t Texture::SetMipmapping(int32_t enable)
{
    // Without an open module the value is not kept, though the answer is still 1.
    if (sBlock)
        sBlock->mipmapping = enable;
    return 1;
}

int32_t Texture::GetMipmapping()
{
    return sBlock ? sBlock->mipmapping : 0;
}

int32_t Texture::SetAutoMipmapping(int32_t enable)
{
    if (sBlock)
        sBlock->autoMipmapping = enable;
    return 1;
}

int32_t Texture::GetAutoMipmapping()
{
    return sBlock ? sBlock->autoMipmapping : 0;
}

// ---- Dictionaries ---------------------------------------------------------------------------------------

TextureDictionary* TextureDictionary::Create()
{
    if (!sBlock)
        return nullptr;
    Engine* engine = Engine::Current();
    auto* dictionary = static_cast<TextureDictionary*>(
        engine->freeListFunctions.take(sBlock->dictionaryList, kMemoryHintObject | kDictionaryChunkType));
    if (!dictionary)
        return nullptr;
    *dictionary = TextureDictionary{};
    dictionary->type = kObjectType;
    ListLink::Init(&dictionary->textures);
    if (!PluginRegistry::InitObject(&sDictionaryRegistry, dictionary))
    {
        engine->freeListFunctions.giveBack(sBlock->dictionaryList, dictionary);
        return nullptr;
    }
    // Linked only once the plug-ins have succeeded, so the failure path above can return the entry
    // without unlinking it.
    ListLink::InsertAtHead(&sBlock->dictionaries, &dictionary->link);
    return dictionary;
}

int32_t TextureDictionary::Destroy(TextureDictionary* dictionary)
{
    if (sBlock->current == dictionary)
        sBlock->current = nullptr;
    // Clearing first tells CloseModule that its own dictionary is already gone, so it is not
    // destroyed twice.
    if (sBlock->first == dictionary)
        sBlock->first = nullptr;
    // Every texture is unlinked before its reference goes: one that others still hold
    // must not point into the dictionary freed below.
    while (!ListLink::IsEmpty(&dictionary->textures))
    {
        Texture* texture = Texture::FromLink(dictionary->textures.next);
        // This also shortens the list on each round, so the loop ends even when a texture lives on
        // through other references.
        Unlink(texture);
        Texture::Destroy(texture);
    }
    PluginRegistry::DeinitObject(&sDictionaryRegistry, dictionary);
    ListLink::Unlink(&dictionary->link);
    Engine::Current()->freeListFunctions.giveBack(sBlock->dictionaryList, dictionary);
    return 1;
}

void TextureDictionary::AddTexture(TextureDictionary* dictionary, Texture* texture)
{
    // A texture is in one dictionary at most, as it has a single link. Adding it again to the same
    // dictionary moves it to the head.
    Unlink(texture);
    ListLink::InsertAtHead(&dictionary->textures, &texture->dictionaryLink);
    texture->dictionary = dictionary;
}

Texture* TextureDictionary::FindTexture(TextureDictionary* dictionary, const char* name)
{
    for (ListLink* link = dictionary->textures.next; link != &dictionary->textures; link = link->next)
    {
        Texture* texture = Texture::FromLink(link);
        // Of several textures with the same name the one added last wins, as additions go to the
        // head. Stored names have at most 31 characters, so a longer search name matches none.
        if (StringFunctions::CompareNoCase(texture->name, name) == 0)
            return texture;
    }
    return nullptr;
}

TextureDictionary* TextureDictionary::ForAllTextures(TextureDictionary* dictionary, TextureCallback callback,
                                                     void* data)
{
    ListLink* link = dictionary->textures.next;
    while (link != &dictionary->textures)
    {
        // The callback may remove its own texture but not the following one, which next already
        // points to.
        ListLink* next = link->next;
        if (!callback(Texture::FromLink(link), data))
            break;
        link = next;
    }
    return dictionary;
}

void TextureDictionary::SetCurrent(TextureDictionary* dictionary)
{
    // Only the pointer is kept. Null makes DefaultFind search every dictionary and Read leave new
    // textures outside them all.
    if (sBlock)
        sBlock->current = dictionary;
}

TextureDictionary* TextureDictionary::GetCurrent()
{
    return sBlock ? sBlock->current : nullptr;
}

Texture* TextureDictionary::FindInCurrent(const char* name)
{
    TextureDictionary* current = GetCurrent();
    // The name is tested here because CompareNoCase answers 0 for null, which FindTexture would
    // take as a match.
    return current && name ? FindTexture(current, name) : nullptr;
}

int32_t TextureDictionary::RegisterPlugin(int32_t size, int32_t pluginId, PluginConstructor constructor,
                                          PluginDestructor destructor, PluginCopy copy)
{
    return PluginRegistry::Register(&sDictionaryRegistry, size, pluginId, constructor, destructor, copy);
}

PluginRegistry* TextureDictionary::Registry()
{
    return &sDictionaryRegistry;
}

// ---- Plug-ins ---------------------------------------------------------------------------------------------

int32_t Texture::RegisterPlugin(int32_t size, int32_t pluginId, PluginConstructor constructor,
                                PluginDestructor destructor, PluginCopy copy)
{
    return PluginRegistry::Register(&sTextureRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t Texture::RegisterPluginStream(int32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                      PluginStreamSize size)
{
    return PluginRegistry::SetStreamCallbacks(&sTextureRegistry, pluginId, read, write, size);
}

int32_t Texture::GetPluginOffset(int32_t pluginId)
{
    return PluginRegistry::GetPluginOffset(&sTextureRegistry, pluginId);
}

PluginRegistry* Texture::Registry()
{
    return &sTextureRegistry;
}

// ---- The texture module ----------------------------------------------------------------------------------

const int32_t Texture::kModuleBlockSize = sizeof(TextureModuleBlock);

// Builds the free lists, the hooks and the first dictionary in that order, as each step needs the
// earlier ones. A failure destroys the lists made so far and returns null.
void* Texture::OpenModule(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<TextureModuleBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    *block = TextureModuleBlock{};
    ListLink::Init(&block->dictionaries);
    block->textures = FreeList::CreateInStorage(sTextureRegistry.size, kTexturesPerBlock, 0, 1, &sTextureList,
                                                kMemoryHintEngine | kTextureChunkType);
    if (!block->textures)
        return nullptr;
    block->dictionaryList = FreeList::CreateInStorage(sDictionaryRegistry.size, kDictionariesPerBlock, 0, 1,
                                                      &sDictionaryList, kMemoryHintEngine | Texture::kPluginId);
    if (!block->dictionaryList)
    {
        FreeList::Destroy(block->textures);
        return nullptr;
    }
    block->find = DefaultFind;
    block->read = DefaultRead;
    // Must come before the Create below, which reads sBlock and returns null without it.
    sBlock = block;
    block->first = TextureDictionary::Create();
    if (!block->first)
    {
        FreeList::Destroy(block->dictionaryList);
        FreeList::Destroy(block->textures);
        sBlock = nullptr;
        return nullptr;
    }
    block->current = block->first;
    return engine;
}

void* Texture::CloseModule(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<TextureModuleBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    // Runs while sBlock and both free lists still stand, since Destroy uses the block and gives
    // the entries back to those lists. The field is null when the dictionary was destroyed
    // earlier.
    if (block->first)
        TextureDictionary::Destroy(block->first);
    // Destroy clears current only if it was that dictionary; another one may still be set.
    block->current = nullptr;
    FreeList::Destroy(block->dictionaryList);
    FreeList::Destroy(block->textures);
    block->dictionaryList = nullptr;
    block->textures = nullptr;
    sBlock = nullptr;
    return engine;
}
