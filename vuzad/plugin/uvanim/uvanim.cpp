// The UV-animation plug-in: its attach, open and close, the dictionary schema of UV animations,
// reference counting, and the material extension with its stream form and per-frame update.
#include "uvanim.h"

#include "animation.h"
#include "byteorder.h"
#include "chunk.h"
#include "dictionary.h"
#include "engine.h"
#include "error.h"
#include "material.h"
#include "matrix.h"
#include "stream.h"
#include "uvanimkey.h"

#include <bit>
#include <cstring>

namespace
{
int32_t sOpenCount = 0;
// -1 until a registration succeeds; GetExtension takes a negative offset as no extension.
int32_t sMaterialOffset = -1;
UVAnimTransformTarget sTarget = {nullptr, nullptr};

// A refused registration leaves the offset of an earlier one in place.
int32_t Keep(int32_t* slot, int32_t offset)
{
    // With 120 stored, a refused call returning -1 leaves 120 in the slot, yet the caller still
    // receives the -1 and can fail.
    if (offset >= 0)
        *slot = offset;
    return offset;
}

const char* EntryName(const void* entry)
{
    // The name lives in the animation's custom data, so the pointer is valid only as long as the
    // animation.
    const UVAnimCustomData* custom = UVAnimGetCustomData(static_cast<const Animation*>(entry));
    return custom ? custom->name : nullptr;
}

void EntryAddRef(void* entry)
{
    UVAnim::AddRefAnimation(static_cast<Animation*>(entry));
}

int32_t EntryRelease(void* entry)
{
    return UVAnim::ReleaseAnimation(static_cast<Animation*>(entry));
}

int32_t EntryStreamGetSize(const void* entry)
{
    return Animation::StreamGetSize(static_cast<const Animation*>(entry));
}

// Only UV animations are entries: an animation chunk of another scheme has no name or count.
void* EntryStreamRead(Stream* stream, uint32_t bodySize)
{
    Animation* animation = Animation::StreamRead(stream, bodySize);
    if (animation && !UVAnimGetCustomData(animation))
    {
        Animation::Destroy(animation);
        return nullptr;
    }
    return animation;
}

int32_t EntryStreamWrite(const void* entry, Stream* stream)
{
    return Animation::StreamWrite(static_cast<const Animation*>(entry), stream);
}

// The values follow the field order of DictionarySchema. The list and the current dictionary start
// null and are set by Open; the null before EntryStreamWrite is the legacy reader, so a dictionary
// struct older than 0x36000 is refused.
DictionarySchema sSchema = {
    "UVAnim",
    UVAnim::kDictionaryChunk,
    Animation::kChunkType,
    0x36000,
    nullptr,
    nullptr,
    EntryAddRef,
    EntryRelease,
    EntryName,
    EntryStreamGetSize,
    EntryStreamRead,
    nullptr,
    EntryStreamWrite,
};

UVAnimMaterialExtension* Extension(const void* material, int32_t offset)
{
    // The extension sits inside the material's own block, offset bytes from its start. The const
    // is cast away so that one helper serves both reading and writing callers.
    return reinterpret_cast<UVAnimMaterialExtension*>(const_cast<char*>(static_cast<const char*>(material)) + offset);
}

void SetIdentity(Matrix* m)
{
    m->right = {1.0f, 0.0f, 0.0f};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {0.0f, 0.0f, 1.0f};
    m->pos = {0.0f, 0.0f, 0.0f};
    // The flags describe the values set above, so the two have to change together.
    m->flags = kMatrixIdentity | kMatrixOrthonormal;
}

// The channel a node drives, or -1: nodes past the eight-entry map drive none.
int32_t ChannelOf(const UVAnimCustomData* custom, int32_t node)
{
    // The node test comes before the map is indexed; the map has only eight entries.
    if (!custom || node >= kUVAnimMapEntries)
        return -1;
    // Any map value other than 0 or 1 counts as no channel, so callers can index channels with
    // every result that is not negative.
    const int32_t c = custom->nodeToChannel[node];
    return c == 0 || c == 1 ? c : -1;
}

// Gives the material the channel matrices its animations need and drops the others.
bool AllocateMatrices(UVAnimMaterialExtension* ext)
{
    // Collects the needs of all eight slots before touching a matrix, because several animations
    // can share a channel.
    bool needed[kUVAnimChannels] = {false, false};
    for (AnimInterpolator* ip : ext->interpolators)
    {
        if (!ip || !ip->animation)
            continue;
        const UVAnimCustomData* custom = UVAnimGetCustomData(ip->animation);
        for (int32_t j = 0; j < ip->nodeCount; ++j)
            if (const int32_t c = ChannelOf(custom, j); c >= 0)
                needed[c] = true;
    }
    for (int32_t c = 0; c < kUVAnimChannels; ++c)
    {
        // A matrix that is still needed is kept as it is. If nodes map only to channel 1, channel
        // 0 ends null and channel 1 gets a matrix.
        if (needed[c] && !ext->channels[c])
        {
            ext->channels[c] = Matrix::Create();
            // Matrices made so far stay in the extension, where ClearAll finds them.
            if (!ext->channels[c])
                return false;
        }
        else if (!needed[c] && ext->channels[c])
        {
            Matrix::Destroy(ext->channels[c]);
            ext->channels[c] = nullptr;
        }
    }
    return true;
}

void ClearSlot(UVAnimMaterialExtension* ext, int32_t slot)
{
    AnimInterpolator* ip = ext->interpolators[slot];
    if (!ip)
        return;
    // The slot owns one reference on its animation. It is dropped through the interpolator's
    // pointer, so this comes before the interpolator is destroyed.
    if (ip->animation)
        UVAnim::ReleaseAnimation(ip->animation);
    AnimInterpolator::Destroy(ip);
    ext->interpolators[slot] = nullptr;
}

void ClearAll(UVAnimMaterialExtension* ext)
{
    // Each pointer is nulled once freed, so a second call finds nothing to do.
    for (int32_t c = 0; c < kUVAnimChannels; ++c)
        if (ext->channels[c])
        {
            Matrix::Destroy(ext->channels[c]);
            ext->channels[c] = nullptr;
        }
    for (int32_t i = 0; i < kUVAnimMaxInterpolators; ++i)
        ClearSlot(ext, i);
}

// An interpolator playing the animation, whose reference it then holds; null (the reference
// not taken over) when it cannot be made.
AnimInterpolator* MakeInterpolator(Animation* animation, int32_t nodeCount)
{
    // An animation with no nodes gets no interpolator. The frame size comes from the animation's
    // scheme, as the two keyframe schemes may differ in it.
    AnimInterpolator* ip =
        nodeCount > 0 ? AnimInterpolator::Create(nodeCount, animation->scheme->interpKeyFrameSize) : nullptr;
    if (ip && !AnimInterpolator::SetAnimation(ip, animation))
    {
        AnimInterpolator::Destroy(ip);
        // The caller still owns its reference on this path and has to release it.
        ip = nullptr;
    }
    return ip;
}

// Finds the struct chunk within the sub-chunk's length: its body size, and the bytes of the
// sub-chunk after that body, through size and after.
bool FindStruct(Stream* stream, uint32_t length, uint32_t* size, uint32_t* after)
{
    // The same walk as FindWithin in the dictionary code, but the chunk's version is not looked at
    // and the bytes behind the struct are reported, so that the caller can step over them.
    uint32_t remaining = length;
    while (remaining >= kChunkHeaderSize)
    {
        uint32_t type = 0, s = 0;
        if (!Stream::ReadChunkHeader(stream, &type, &s, nullptr, nullptr))
            return false;
        remaining -= kChunkHeaderSize;
        // Keeps both remaining - s and the later subtraction from wrapping.
        if (s > remaining)
            return false;
        if (type == kChunkStruct)
        {
            *size = s;
            *after = remaining - s;
            return true;
        }
        if (!Stream::Skip(stream, s))
            return false;
        remaining -= s;
    }
    return false;
}
} // namespace

// ---- Plug-in -------------------------------------------------------------------------------------

int32_t UVAnim::Attach()
{
    // The steps run in order and the first refusal ends the attach with 0; registrations already
    // made are not undone.
    if (Engine::RegisterPlugin(0, kPluginId, EngineOpen, EngineClose) < 0)
        return 0;
    if (Keep(&sMaterialOffset, Material::RegisterPlugin(int32_t(sizeof(UVAnimMaterialExtension)), kPluginId,
                                                        MaterialConstructor, MaterialDestructor, MaterialCopy)) < 0)
        return 0;
    return Material::RegisterPluginStream(kPluginId, MaterialStreamRead, MaterialStreamWrite, MaterialStreamGetSize) >=
                   0
               ? 1
               : 0;
}

void* UVAnim::EngineOpen(void* engine, int32_t, int32_t)
{
    // Only the first open sets up the schema. A nested open must not, since Open would replace the
    // list and lose track of the dictionaries in it.
    if (sOpenCount == 0)
    {
        if (!DictionarySchema::Open(&sSchema))
            return nullptr;
        // Not reported when refused: the registry may hold them from an open not yet closed.
        AnimScheme::Register(UVAnimKeyFrame::Scheme());
        AnimScheme::Register(UVAnimParamKeyFrame::Scheme());
    }
    // Reached only on success, so a failed first open leaves the count at 0 and the next open
    // tries again.
    ++sOpenCount;
    return engine;
}

void* UVAnim::EngineClose(void* engine, int32_t, int32_t)
{
    // The test for a positive count keeps an unmatched close from driving it negative. After two
    // opens, the first close leaves 1 and the second reaches 0 and closes the schema.
    if (sOpenCount > 0 && --sOpenCount == 0)
        DictionarySchema::Close(&sSchema);
    return engine;
}

int32_t UVAnim::GetOpenCount()
{
    return sOpenCount;
}

int32_t UVAnim::GetMaterialOffset()
{
    return sMaterialOffset;
}

void UVAnim::SetTransformTarget(const UVAnimTransformTarget* target)
{
    // The two callbacks are copied, so the caller's struct need not outlive the call.
    sTarget = target ? *target : UVAnimTransformTarget{nullptr, nullptr};
}

// ---- Dictionary ----------------------------------------------------------------------------------

DictionarySchema* UVAnim::GetDictionarySchema()
{
    return &sSchema;
}

Dictionary* UVAnim::GetCurrentDictionary()
{
    return DictionarySchema::GetCurrent(&sSchema);
}

void UVAnim::SetCurrentDictionary(Dictionary* dictionary)
{
    DictionarySchema::SetCurrent(&sSchema, dictionary);
}

Dictionary* UVAnim::ReadDictionary(Stream* stream, uint32_t bodySize)
{
    // While the plug-in is closed the schema has no list to link a dictionary into.
    return sOpenCount > 0 ? Dictionary::StreamRead(&sSchema, stream, bodySize) : nullptr;
}

Animation* UVAnim::FindAnimation(const Dictionary* dictionary, const char* name)
{
    return static_cast<Animation*>(Dictionary::FindEntry(dictionary, name));
}

// ---- Animations ----------------------------------------------------------------------------------

void UVAnim::AddRefAnimation(Animation* animation)
{
    // Without UV custom data there is no count, and the call does nothing.
    if (UVAnimCustomData* custom = UVAnimGetCustomData(animation))
        ++custom->refCount;
}

int32_t UVAnim::ReleaseAnimation(Animation* animation)
{
    UVAnimCustomData* custom = UVAnimGetCustomData(animation);
    // Each holder, a dictionary or an interpolator slot, gives back its own reference. With a
    // count of 2, destroying the dictionary leaves 1 and the material keeps playing; clearing the
    // slot then reaches 0 and destroys the animation. An animation without UV custom data has no
    // count and is destroyed at once.
    if (!custom || --custom->refCount <= 0)
        Animation::Destroy(animation);
    return 1;
}

int32_t UVAnim::GetRefCount(const Animation* animation)
{
    const UVAnimCustomData* custom = UVAnimGetCustomData(animation);
    return custom ? custom->refCount : 0;
}

Animation* UVAnim::CreateDummyAnimation(const char* name)
{
    Animation* animation = Animation::Create(UVAnimKeyFrame::kTypeId, 2, 0, 1.0f);
    if (!animation)
        return nullptr;
    auto* custom = static_cast<UVAnimCustomData*>(animation->customData);
    if (name)
        std::strncpy(custom->name, name, kUVAnimNameLength);
    // strncpy writes no terminator when the name fills all 32 characters, so it is set here in
    // every case.
    custom->name[kUVAnimNameLength] = '\0';
    custom->nodeToChannel[0] = 0;
    // This one reference belongs to the caller; MaterialStreamRead passes it on to the slot.
    custom->refCount = 1;
    static const float kIdentity[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 2; ++i)
    {
        auto* k = reinterpret_cast<UVAnimKeyFrameData*>(Animation::KeyFrame(animation, i));
        k->header.time = float(i);
        // The second keyframe points back to the first, which makes the two one node's track:
        // times 0 and 1, the same values in both, so nothing moves.
        k->header.previous = i ? Animation::KeyFrame(animation, 0) : nullptr;
        std::memcpy(k->values, kIdentity, sizeof kIdentity);
    }
    // Runs only after both keyframes are filled in, as it judges the finished animation.
    if (!Animation::Validate(animation))
    {
        Animation::Destroy(animation);
        return nullptr;
    }
    return animation;
}

int32_t UVAnim::KeyFrameFromMatrix(Animation* animation, void* keyFrame, void* previous, float time,
                                   const Matrix* matrix)
{
    auto* k = static_cast<UVAnimKeyFrameData*>(keyFrame);
    k->header.previous = static_cast<AnimKeyFrameHeader*>(previous);
    k->header.time = time;
    // The two schemes store a matrix in different forms, so the animation's own scheme picks the
    // converter; any scheme but the parameter one takes the matrix form.
    if (animation->scheme->typeId == UVAnimParamKeyFrame::kTypeId)
        UVAnimParamKeyFrame::FromMatrix(k->values, matrix);
    else
        UVAnimKeyFrame::FromMatrix(k->values, matrix);
    return 0;
}

// ---- Material extension ----------------------------------------------------------------------------

void* UVAnim::MaterialConstructor(void* material, int32_t offset, int32_t)
{
    *Extension(material, offset) = UVAnimMaterialExtension{};
    return material;
}

void* UVAnim::MaterialDestructor(void* material, int32_t offset, int32_t)
{
    // Gives back the slots' animation references together with the interpolators and matrices.
    ClearAll(Extension(material, offset));
    return material;
}

void* UVAnim::MaterialCopy(void* destination, const void* source, int32_t offset, int32_t)
{
    UVAnimMaterialExtension* to = Extension(destination, offset);
    const UVAnimMaterialExtension* from = Extension(source, offset);
    for (int32_t i = 0; i < kUVAnimMaxInterpolators; ++i)
    {
        const AnimInterpolator* src = from->interpolators[i];
        // Slots with nothing to play are skipped; the others keep their index, so slot 3 is copied
        // to slot 3.
        if (!src || !src->animation)
            continue;
        // Sized from the source interpolator, so that CopyState has room for the same frames.
        AnimInterpolator* ip = AnimInterpolator::Create(src->nodeCount, src->maxInterpKeyFrameSize);
        if (ip && !AnimInterpolator::SetAnimation(ip, src->animation))
        {
            AnimInterpolator::Destroy(ip);
            ip = nullptr;
        }
        if (!ip)
        {
            // Releases what the earlier slots took. The failing slot has taken no reference yet,
            // so nothing more needs undoing.
            ClearAll(to);
            return nullptr;
        }
        // Follows SetAnimation, which starts the animation at time 0; the copy then continues from
        // the source's position.
        AnimInterpolator::CopyState(ip, src);
        // The animation is shared, not duplicated, so the new slot needs its own reference.
        AddRefAnimation(src->animation);
        to->interpolators[i] = ip;
    }
    // Matrices are made new for the copy and never shared; their contents are filled in by
    // UpdateUVAnim.
    if (!AllocateMatrices(to))
    {
        ClearAll(to);
        return nullptr;
    }
    return destination;
}

Stream* UVAnim::MaterialStreamRead(Stream* stream, int32_t length, void* material, int32_t offset, int32_t)
{
    UVAnimMaterialExtension* ext = Extension(material, offset);
    uint32_t size = 0, after = 0;
    uint8_t maskBytes[4];
    // The negative length is caught before the cast to unsigned. A struct under 4 bytes cannot
    // hold the mask, and this test also keeps size - 4 from wrapping below.
    if (length < 0 || !FindStruct(stream, uint32_t(length), &size, &after) || size < 4 ||
        Stream::Read(stream, maskBytes, 4) != 4)
        return nullptr;
    const uint32_t mask = ByteOrder::Load32(maskBytes);
    // Eight slots; each set bit is followed by a 32-byte name inside the struct.
    if (mask >> kUVAnimMaxInterpolators || uint32_t(std::popcount(mask)) * kUVAnimNameLength > size - 4)
        return nullptr;
    // Counts the struct bytes not yet read. For mask 0x5, two names take 64 bytes, so size must be
    // at least 68; with size 72, 68 remain here and 4 after both names.
    uint32_t left = size - 4;
    for (int32_t i = 0; i < kUVAnimMaxInterpolators; ++i)
    {
        if (!(mask & (1u << i)))
            continue;
        // One byte longer than the stored field and zeroed, so a name that uses all 32 bytes is
        // still terminated.
        char name[kUVAnimNameLength + 1] = {};
        if (Stream::Read(stream, name, kUVAnimNameLength) != uint32_t(kUVAnimNameLength))
            return nullptr;
        left -= kUVAnimNameLength;
        // A name the current dictionary does not hold plays a still placeholder.
        Animation* animation = FindAnimation(GetCurrentDictionary(), name);
        // Both branches end with one reference for the slot: an added one on a shared animation,
        // or the first one of a new placeholder.
        if (animation)
            AddRefAnimation(animation);
        else
            animation = CreateDummyAnimation(name);
        if (!animation)
            return nullptr;
        // Made before the old slot is cleared, so a failure here leaves the slot as it was.
        AnimInterpolator* ip = MakeInterpolator(animation, Animation::CountNodes(animation));
        if (!ip)
        {
            // Undoes the reference above: a placeholder goes from 1 to 0 and is destroyed, a
            // dictionary animation returns to its earlier count.
            ReleaseAnimation(animation);
            return nullptr;
        }
        // Whatever the slot held before gives way.
        ClearSlot(ext, i);
        // The slot now owns the reference, and ClearSlot gives it back. Slots filled before a
        // later failure stay in the extension until the destructor clears them.
        ext->interpolators[i] = ip;
    }
    // The engine reads the next sub-chunk right after the length it announced.
    if (left + after > 0 && !Stream::Skip(stream, left + after))
        return nullptr;
    // Waits until every slot is filled, since a channel may be driven by any of them.
    return AllocateMatrices(ext) ? stream : nullptr;
}

Stream* UVAnim::MaterialStreamWrite(Stream* stream, int32_t, const void* material, int32_t offset, int32_t)
{
    const UVAnimMaterialExtension* ext = Extension(material, offset);
    uint32_t mask = 0;
    // Slots 0 and 2 playing give mask 0x5. The names follow in rising slot order, the order in
    // which the reader walks the bits.
    for (int32_t i = 0; i < kUVAnimMaxInterpolators; ++i)
        if (ext->interpolators[i] && ext->interpolators[i]->animation)
            mask |= 1u << i;
    // A material with nothing to play writes no bytes, matching the size of 0 from
    // MaterialStreamGetSize.
    if (!mask)
        return stream;
    const uint32_t count = uint32_t(std::popcount(mask));
    // The chunk size leaves out its own header: 4 mask bytes plus 32 for each name, 68 for two
    // animations.
    if (!Stream::WriteChunkHeader(stream, kChunkStruct, 4 + kUVAnimNameLength * count, kStreamVersion, kLibraryBuild))
        return nullptr;
    uint8_t maskBytes[4];
    ByteOrder::Store32(maskBytes, mask);
    if (!Stream::Write(stream, maskBytes, 4))
        return nullptr;
    for (int32_t i = 0; i < kUVAnimMaxInterpolators; ++i)
    {
        if (!(mask & (1u << i)))
            continue;
        // Starts zeroed, so an animation without UV custom data still fills its place with an
        // empty name and the names keep step with the mask.
        char name[kUVAnimNameLength] = {};
        if (const UVAnimCustomData* custom = UVAnimGetCustomData(ext->interpolators[i]->animation))
            std::memcpy(name, custom->name, kUVAnimNameLength);
        if (!Stream::Write(stream, name, kUVAnimNameLength))
            return nullptr;
    }
    return stream;
}

int32_t UVAnim::MaterialStreamGetSize(const void* material, int32_t offset, int32_t)
{
    const UVAnimMaterialExtension* ext = Extension(material, offset);
    int32_t count = 0;
    for (AnimInterpolator* ip : ext->interpolators)
        if (ip && ip->animation)
            ++count;
    // Must agree with what MaterialStreamWrite puts out, this time with the header: three
    // animations give the header size plus 100.
    return count ? int32_t(kChunkHeaderSize) + 4 + kUVAnimNameLength * count : 0;
}

// ---- Material animation --------------------------------------------------------------------------

UVAnimMaterialExtension* UVAnimMaterial::GetExtension(const Material* material)
{
    return sMaterialOffset >= 0 && material ? Extension(material, sMaterialOffset) : nullptr;
}

Material* UVAnimMaterial::AddUVAnimTime(Material* material, float step)
{
    // Only the interpolators move on; the channel matrices keep their old values until
    // UpdateUVAnim.
    if (UVAnimMaterialExtension* ext = GetExtension(material))
        for (AnimInterpolator* ip : ext->interpolators)
            if (ip)
                AnimInterpolator::AddTime(ip, step);
    return material;
}

Material* UVAnimMaterial::RestartUVAnim(Material* material)
{
    if (UVAnimMaterialExtension* ext = GetExtension(material))
        for (AnimInterpolator* ip : ext->interpolators)
            if (ip && ip->animation)
                AnimInterpolator::SetAnimation(ip, ip->animation);
    return material;
}

Material* UVAnimMaterial::UpdateUVAnim(Material* material)
{
    UVAnimMaterialExtension* ext = GetExtension(material);
    // Without a hasUVTransform callback every material with an extension is updated; when there is
    // one, a result of 0 stops the update before any matrix changes.
    if (!ext || (sTarget.hasUVTransform && !sTarget.hasUVTransform(material)))
        return material;
    // The nodes are combined into what the channel holds, so each update starts from identity;
    // otherwise the last frame's transform would pile up.
    for (Matrix* channel : ext->channels)
        if (channel)
            SetIdentity(channel);
    for (AnimInterpolator* ip : ext->interpolators)
    {
        if (!ip || !ip->animation)
            continue;
        const UVAnimCustomData* custom = UVAnimGetCustomData(ip->animation);
        for (int32_t j = 0; j < ip->nodeCount; ++j)
        {
            const int32_t c = ChannelOf(custom, j);
            // A node without a channel adds nothing, and a channel without a matrix has nowhere to
            // put it.
            if (c < 0 || !ext->channels[c])
                continue;
            Matrix node;
            // The scheme's apply callback turns the interpolated frame into a matrix, so both
            // keyframe forms take the same path from here.
            ip->apply(&node, AnimInterpolator::GetInterpFrame(ip, j));
            // Slots and nodes are taken in rising order and each goes in front of the earlier
            // ones, so their order affects the result.
            Matrix::Transform(ext->channels[c], &node, kCombinePreConcat);
        }
    }
    // Runs after all slots are combined. A channel that no node drives is passed as null.
    if (sTarget.setMatrices)
        sTarget.setMatrices(material, ext->channels[0], ext->channels[1]);
    return material;
}

int32_t UVAnimMaterial::HasUVAnim(const Material* material)
{
    if (const UVAnimMaterialExtension* ext = GetExtension(material))
        for (AnimInterpolator* ip : ext->interpolators)
            if (ip)
                return 1;
    return 0;
}

const Matrix* UVAnimMaterial::GetChannelMatrix(const Material* material, int32_t channel)
{
    const UVAnimMaterialExtension* ext = GetExtension(material);
    // The extension keeps ownership: the pointer lasts until the matrices are allocated anew or
    // the material is destroyed.
    return ext && channel >= 0 && channel < kUVAnimChannels ? ext->channels[channel] : nullptr;
}
