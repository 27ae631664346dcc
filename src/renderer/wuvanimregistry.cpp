// UV-animation loading and the registry of animated materials.
#include "wuvanimregistry.h"

#include "clump.h"
#include "dictionary.h"
#include "geometry.h"
#include "hbdatamanager.h"
#include "hbresource.h"
#include "hbstream.h"
#include "material.h"
#include "stream.h"
#include "uvanim.h"
#include "world.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace
{
// The UV-animation plug-in's dictionaries and material animation.
UVAnimDictionaryOps PluginOps()
{
    // Lambdas without captures convert to the plain function pointers of UVAnimDictionaryOps. The
    // casts assume that each dictionary handed back came from this set's own streamRead.
    UVAnimDictionaryOps ops;
    ops.streamRead = [](Stream* stream, uint32_t size) -> void* { return UVAnim::ReadDictionary(stream, size); };
    ops.setCurrent = [](void* dictionary) { UVAnim::SetCurrentDictionary(static_cast<Dictionary*>(dictionary)); };
    ops.destroy = [](void* dictionary) { Dictionary::Destroy(static_cast<Dictionary*>(dictionary)); };
    ops.hasUVAnim = [](Material* material) { return UVAnimMaterial::HasUVAnim(material); };
    ops.addTime = [](Material* material, float seconds) { UVAnimMaterial::AddUVAnimTime(material, seconds); };
    ops.update = [](Material* material) { UVAnimMaterial::UpdateUVAnim(material); };
    ops.restart = [](Material* material) { UVAnimMaterial::RestartUVAnim(material); };
    return ops;
}

/// A registered material (one reference held) and the resources that registered it.
struct AnimatedMaterial
{
    // The pointer carries a single reference however many owners are listed. The list starts with
    // one owner, and UVAnimRelease drops the entry when the last one is erased.
    Material* material;
    std::vector<AnimationOwner> owners;
};

/// A dictionary read and the resource that loaded it (0 while it is pending).
struct OwnedDictionary
{
    void* dictionary;
    AnimationOwner owner;
};

/// Exists between UVAnimRegistryInit and UVAnimRegistryShutdown.
std::vector<AnimatedMaterial>* gAnimatedMaterials = nullptr;
std::vector<OwnedDictionary> gDictionaries;
// Not a second owner: while set, it points at a dictionary that is also listed in gDictionaries
// with owner 0.
void* gPending = nullptr;
UVAnimDictionaryOps gOps = PluginOps();
AnimationOwner gLastOwner = 0;
/// The users of each owner's registrations.
std::unordered_map<AnimationOwner, int32_t> gOwnerUsers;

int32_t HasUVAnim(Material* material)
{
    if (!material)
        return 0;
    // Unlike the other operations, a null hasUVAnim is not skipped but falls back to the plug-in's
    // test.
    return gOps.hasUVAnim ? gOps.hasUVAnim(material) : UVAnimMaterial::HasUVAnim(material);
}

void SetCurrent(void* dictionary)
{
    if (gOps.setCurrent)
        gOps.setCurrent(dictionary);
}

void DestroyDictionary(void* dictionary)
{
    if (gOps.destroy && dictionary)
        gOps.destroy(dictionary);
}

Material* RegisterMaterial(Material* material, void* data)
{
    if (!gAnimatedMaterials || !material || !HasUVAnim(material))
        return material;
    // data points at the owner parameter of the UVAnimAttach function running the walk, so it is
    // valid only during that walk; the value is copied here.
    const AnimationOwner owner = *static_cast<const AnimationOwner*>(data);
    for (AnimatedMaterial& entry : *gAnimatedMaterials)
        if (entry.material == material)
        {
            // A material used by two atomics of one clump is met twice. For owner 5 the first
            // visit creates the entry with {5} and the second finds 5 there and adds nothing.
            if (std::find(entry.owners.begin(), entry.owners.end(), owner) == entry.owners.end())
                entry.owners.push_back(owner);
            return material;
        }
    // Held while registered: the material may outlive the world or object it came from.
    gAnimatedMaterials->push_back({material, {owner}});
    // Taken once per entry, not per owner, to match the single Material::Destroy when the entry
    // goes.
    Material::AddRef(material);
    return material;
}

Atomic* RegisterAtomic(Atomic* atomic, void* data)
{
    if (atomic->geometry)
        Geometry::ForAllMaterials(atomic->geometry, RegisterMaterial, data);
    return atomic;
}

Clump* RegisterClump(Clump* clump, void* data)
{
    Clump::ForAllAtomics(clump, RegisterAtomic, data);
    return clump;
}

// The pending dictionary becomes the owner's.
void FinishPending(AnimationOwner owner)
{
    // From here on, names in resources loaded later no longer resolve against this dictionary.
    SetCurrent(nullptr);
    for (OwnedDictionary& entry : gDictionaries)
        if (entry.dictionary == gPending)
            entry.owner = owner;
    gPending = nullptr;
}
} // namespace

AnimationOwner NewAnimationOwner()
{
    // The counter may wrap, so 0 and tags still in use are skipped: after 0xFFFFFFFF it becomes 0,
    // then 1, and if 1 still has users, 2.
    do
        ++gLastOwner;
    while (gLastOwner == 0 || gOwnerUsers.contains(gLastOwner));
    gOwnerUsers[gLastOwner] = 1;
    return gLastOwner;
}

AnimationOwner ShareAnimationOwner(AnimationOwner owner)
{
    // A tag without users, 0 included, is returned unchanged and is not brought to life.
    if (auto found = gOwnerUsers.find(owner); found != gOwnerUsers.end())
        ++found->second;
    return owner;
}

int32_t DropAnimationOwner(AnimationOwner owner)
{
    auto found = gOwnerUsers.find(owner);
    if (found == gOwnerUsers.end())
        return 0;
    // A new tag has one user and sharing makes it two; the first drop leaves one and returns 0,
    // the second reaches zero, forgets the tag and returns 1. Dropping an unknown tag also returns
    // 0, so nothing is released twice.
    if (--found->second > 0)
        return 0;
    gOwnerUsers.erase(found);
    return 1;
}

std::string ReplaceExtension(const std::string& path, const char* ext)
{
    const size_t dot = path.find_last_of('.');
    const size_t separator = path.find_last_of("\\/");
    // A dot before the last separator belongs to a folder: levels.v2\sky becomes
    // levels.v2\sky.uva, while levels\w1.wl becomes levels\w1.uva.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return path + ext;
    return path.substr(0, dot) + ext;
}

void UVAnimSetDictionaryOps(const UVAnimDictionaryOps* ops)
{
    // The set is copied, so the caller's struct need not outlive the call. Dictionaries already
    // held will be destroyed through the new set, so change it only while none are held.
    gOps = ops ? *ops : PluginOps();
}

void UVAnimRegistryInit()
{
    if (!gAnimatedMaterials)
        gAnimatedMaterials = new std::vector<AnimatedMaterial>();
    else
        gAnimatedMaterials->clear();
    gDictionaries.clear();
    gPending = nullptr;
}

void UVAnimRegistryShutdown()
{
    // Must come before the delete, since the list is what tells which material references to
    // release.
    UVAnimClearAll();
    delete gAnimatedMaterials;
    gAnimatedMaterials = nullptr;
}

bool UVAnimRegistryIsOpen()
{
    return gAnimatedMaterials != nullptr;
}

int32_t UVAnimRegistryCount()
{
    return gAnimatedMaterials ? int32_t(gAnimatedMaterials->size()) : 0;
}

Material* UVAnimRegistryMaterial(int32_t index)
{
    if (!gAnimatedMaterials || index < 0 || index >= UVAnimRegistryCount())
        return nullptr;
    return (*gAnimatedMaterials)[size_t(index)].material;
}

int32_t UVAnimDictionaryCount()
{
    return int32_t(gDictionaries.size());
}

void* UVAnimPendingDictionary()
{
    return gPending;
}

HbResourceStream* OpenGatedSideFile(const char* id, const char* gate, const char* lower, const char* upper)
{
    TDataManagerContainer* root = HbDataManager::Root();
    TDataManagerContainer* container = root && id ? root->FindContainer(id) : nullptr;
    bool load = false;
    // A null id gives a null container and ends here, so GetPath below never receives one.
    if (!container || !container->GetBoolean(gate, load) || !load)
        return nullptr;
    HbResourceManager* manager = HbResourceManager::Instance();
    const std::string path = manager ? manager->GetPath(id) : "";
    if (path.empty())
        return nullptr;
    auto* stream = new HbResourceStream();
    if (!stream)
        return nullptr;
    // The second spelling is tried only when the first cannot be opened, which matters where file
    // names are case sensitive.
    if (!stream->Open(ReplaceExtension(path, lower).c_str(), "rb") &&
        !stream->Open(ReplaceExtension(path, upper).c_str(), "rb"))
    {
        delete stream;
        return nullptr;
    }
    return stream;
}

int32_t LoadUVAnimations(const char* id)
{
    HbResourceStream* stream = OpenGatedSideFile(id, "LOAD_UVA", ".uva", ".UVA");
    if (!stream)
        return 0;
    Stream* engine = stream->GetEngineStream();
    uint32_t size = 0;
    if (engine && Stream::FindChunk(engine, kUVAnimDictionaryChunk, &size, nullptr))
    {
        void* dictionary = gOps.streamRead ? gOps.streamRead(engine, size) : nullptr;
        if (dictionary)
        {
            // Listed at once with owner 0, so UVAnimClearAll destroys it even when no attach call
            // follows.
            gDictionaries.push_back({dictionary, 0});
            gPending = dictionary;
        }
        // Has to happen before the resource's geometry is read, so that its materials find their
        // animations by name. A failed read passes null, which keeps names from resolving against
        // an earlier dictionary.
        SetCurrent(dictionary);
    }
    stream->CloseFile();
    delete stream;
    // Reports that a file was opened, not that a dictionary was read; UVAnimPendingDictionary
    // tells the latter.
    return 1;
}

void UVAnimAttachToClump(Clump* clump, AnimationOwner owner)
{
    // Without a pending dictionary no material is registered, even if the clump has animated ones.
    if (!gPending)
        return;
    if (clump)
        RegisterClump(clump, &owner);
    // Runs for a null clump too: the dictionary still passes to the owner and goes with it.
    FinishPending(owner);
}

void UVAnimAttachToWorld(World* world, AnimationOwner owner)
{
    if (!gPending)
        return;
    if (world)
    {
        World::ForAllMaterials(world, RegisterMaterial, &owner);
        World::ForAllClumps(world, RegisterClump, &owner);
    }
    FinishPending(owner);
}

void UVAnimAbandonPending()
{
    if (!gPending)
        return;
    // Copied first because FinishPending clears gPending, and the dictionary must stop being
    // current before it is destroyed.
    void* pending = gPending;
    FinishPending(0);
    std::erase_if(gDictionaries, [pending](const OwnedDictionary& entry) { return entry.dictionary == pending; });
    DestroyDictionary(pending);
}

void UVAnimUpdate(float dt)
{
    // Written as a negated comparison so that a NaN dt is turned away as well.
    if (!(dt > 0.0f) || !gAnimatedMaterials)
        return;
    for (const AnimatedMaterial& entry : *gAnimatedMaterials)
    {
        // Time first, then the update, so the matrices are taken at the new time.
        if (gOps.addTime)
            gOps.addTime(entry.material, dt);
        if (gOps.update)
            gOps.update(entry.material);
    }
}

void UVAnimRestartAll()
{
    if (!gAnimatedMaterials)
        return;
    for (const AnimatedMaterial& entry : *gAnimatedMaterials)
    {
        if (gOps.restart)
            gOps.restart(entry.material);
        if (gOps.update)
            gOps.update(entry.material);
    }
}

void UVAnimRelease(AnimationOwner owner)
{
    // Owner 0 marks the pending dictionary; letting it through would destroy that dictionary while
    // gPending still points at it.
    if (!owner)
        return;
    // The materials go before the dictionaries their animations came from.
    if (gAnimatedMaterials)
        std::erase_if(*gAnimatedMaterials,
                      [owner](AnimatedMaterial& entry)
                      {
                          // The predicate changes the entry, which works because std::erase_if
                          // applies it once to each element. With owners {3, 5}, releasing 3
                          // leaves {5} and keeps the material; releasing 5 empties the list and
                          // gives up the reference.
                          std::erase(entry.owners, owner);
                          if (!entry.owners.empty())
                              return false;
                          Material::Destroy(entry.material);
                          return true;
                      });
    std::erase_if(gDictionaries,
                  [owner](const OwnedDictionary& entry)
                  {
                      if (entry.owner != owner)
                          return false;
                      DestroyDictionary(entry.dictionary);
                      return true;
                  });
}

void UVAnimClearAll()
{
    // The materials go before the dictionaries their animations came from.
    if (gAnimatedMaterials)
    {
        for (const AnimatedMaterial& entry : *gAnimatedMaterials)
            Material::Destroy(entry.material);
        gAnimatedMaterials->clear();
    }
    for (const OwnedDictionary& entry : gDictionaries)
        DestroyDictionary(entry.dictionary);
    gDictionaries.clear();
    // The list is already empty, so no entry is tagged; the call is there to leave no dictionary
    // current and none pending.
    FinishPending(0);
}
