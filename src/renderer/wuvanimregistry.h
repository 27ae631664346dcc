// The scene graph's UV animations: the dictionary of each object, world or sky resource read
// from the ".uva" file beside it while its geometry loads, and the registry of materials that
// ended up animated, which the renderer advances every frame. Each dictionary and material is
// registered for the resource that loaded it and goes when that resource does: a level's
// resources, kept over its entries, keep animating, a sector's go with its group.
#pragma once

#include <cstdint>
#include <string>

struct Material;
struct Stream;

/// The tag of one resource's registrations (its UV dictionary and animated materials here,
/// its animated textures in the renderer's set); 0 is none.
using AnimationOwner = uint32_t;
/// A tag no registration carries yet, never 0, with one user: a resource takes one as it loads
/// and lets its registrations go by it when its last user dies.
AnimationOwner NewAnimationOwner();
/// One user more (an object's copy, which shares its prototype's materials); the owner.
AnimationOwner ShareAnimationOwner(AnimationOwner owner);
/// One user fewer; 1 when none is left (the caller lets the registrations go), else 0.
int32_t DropAnimationOwner(AnimationOwner owner);

/// The UV-animation dictionary operations the loading needs; by default the UV-animation
/// plug-in's dictionaries and material animation. Any left null is skipped (a dictionary chunk
/// is then not read, and materials are not advanced).
struct UVAnimDictionaryOps
{
    /// Reads a dictionary whose chunk header (body of size bytes) was just found; null when it
    /// cannot.
    void* (*streamRead)(Stream* stream, uint32_t size) = nullptr;
    /// Makes the dictionary (or none) the one names resolve against.
    void (*setCurrent)(void* dictionary) = nullptr;
    void (*destroy)(void* dictionary) = nullptr;
    /// 1 when the material carries UV animations; null: the plug-in's material extension.
    int32_t (*hasUVAnim)(Material* material) = nullptr;
    void (*addTime)(Material* material, float seconds) = nullptr;
    void (*update)(Material* material) = nullptr;
    /// Back to the animations' start.
    void (*restart)(Material* material) = nullptr;
};
/// Null restores the plug-in's operations.
void UVAnimSetDictionaryOps(const UVAnimDictionaryOps* ops);

/// The engine's dictionary chunk.
constexpr uint32_t kUVAnimDictionaryChunk = 43;

/// At renderer start: an empty registry.
void UVAnimRegistryInit();
/// At renderer stop: everything cleared, the registry destroyed.
void UVAnimRegistryShutdown();
/// Between UVAnimRegistryInit and UVAnimRegistryShutdown.
bool UVAnimRegistryIsOpen();
/// Materials registered (once each, whatever their owners).
int32_t UVAnimRegistryCount();
Material* UVAnimRegistryMaterial(int32_t index);
/// Dictionaries read so far.
int32_t UVAnimDictionaryCount();
/// The dictionary read for the resource loading now, until its materials are attached.
void* UVAnimPendingDictionary();

/// When the resource's data container says LOAD_UVA: its ".uva" (else ".UVA") file, and
/// the dictionary chunk in it read, kept and made current. 1 when a file was opened, 0 when
/// the gate or both names fail (nothing changes then).
int32_t LoadUVAnimations(const char* id);
/// With a pending dictionary: it and every material with UV animations of the clump's atomics
/// are registered for the owner (a material once, whoever else registered it); the dictionary
/// stops being current and pending.
void UVAnimAttachToClump(struct Clump* clump, AnimationOwner owner);
/// The same over a world's materials, then the clumps in it.
void UVAnimAttachToWorld(struct World* world, AnimationOwner owner);
/// A load that failed after LoadUVAnimations: its dictionary stops being current and pending,
/// and goes (nothing owns it).
void UVAnimAbandonPending();
/// Every frame: by dt seconds when dt is above 0, each registered material advances.
void UVAnimUpdate(float dt);
/// At every entry into a level: each registered material plays its animations from their start
/// again and takes their first matrices, as its first entry did.
void UVAnimRestartAll();
/// The owner's resource dies: its dictionaries go, and the materials no other owner registered
/// are forgotten (the registry's references released).
void UVAnimRelease(AnimationOwner owner);
/// Every material forgotten and every dictionary destroyed (the renderer's stop).
void UVAnimClearAll();

/// The path with everything from its last '.' (in its last component) replaced by ext; the
/// extension appended when there is none.
std::string ReplaceExtension(const std::string& path, const char* ext);

class HbResourceStream;
/// The side file of resource id (its path with extension lower, else upper), opened only
/// when the resource's data container sets the boolean gate; null otherwise. The caller
/// closes and deletes it.
HbResourceStream* OpenGatedSideFile(const char* id, const char* gate, const char* lower, const char* upper);
