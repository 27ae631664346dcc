// Animated textures (frame timing, loading and saving bodies, binding list entries to
// materials, playing and freezing) and UV-animation loading (its gate, the file names, the
// pending dictionary and the registry of animated materials).
#include "chunk.h"
#include "clump.h"
#include "clumpwriter.h"
#include "geometry.h"
#include "hbclock.h"
#include "hbdatamanager.h"
#include "hbresource.h"
#include "image.h"
#include "levelwriter.h"
#include "material.h"
#include "matfx.h"
#include "matrix.h"
#include "pngimage.h"
#include "scene_fixture.h"
#include "texture.h"
#include "uvanim.h"
#include "uvanimkey.h"
#include "uvanimwriter.h"
#include "w3dobject.h"
#include "wanimatedtextureset.h"
#include "worldwriter.h"
#include "wtexturemanager.h"
#include "wuvanimregistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

namespace renderertest
{
namespace
{
// Built from the two iterators, the string keeps zero bytes in the data. A construction from a C
// string would end at the first of them.
std::string Str(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Makes a data container under the given id, holding one integer or, with a null key, nothing. The
// value has to be set between BeginContainer and EndContainer, while Current() is the new
// container. The gate tests call this again for the same id to change the value from 0 to 1.
void Container(const char* id, const char* key, int32_t value)
{
    HbDataManager::Create();
    HbDataManager::BeginContainer(id);
    if (key)
        HbDataManager::Current()->SetInteger(key, value);
    HbDataManager::EndContainer();
}

/// Three 4 x 4 PNG frames f0, f1, f2 in textures\ beside the resources; ids at 1000 ticks a
/// second.
class AnimatedTextures : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // Version 0 bodies store seconds, and this rate turns them into ticks: 0.1 s becomes 100.
        // TearDown sets the rate back to 0.
        WAnimatedTextureResource::SetTicksPerSecond(1000);
        std::filesystem::create_directories("textures");
        for (int32_t i = 0; i < 3; ++i)
        {
            Image* image = Image::Create(4, 4, 32);
            Image::AllocatePixels(image);
            for (int32_t p = 0; p < 16; ++p)
            {
                // Finds the pixel by its row and column, using the stride since a row may be
                // longer than its four pixels. For p = 6 that is row 1, column 2.
                uint8_t* pixel = image->pixels + (p / 4) * image->stride + 4 * (p % 4);
                // The first byte differs from frame to frame (0, 80 and 160), and the last is 255
                // throughout.
                pixel[0] = uint8_t(80 * i), pixel[1] = 40, pixel[2] = 90, pixel[3] = 255;
            }
            const std::string name = "textures/f" + std::to_string(i) + ".png";
            ASSERT_EQ(Png::WriteImage(image, name.c_str()), image);
            Image::Destroy(image);
        }
        Declare("ANIM_WAT", "anim.wat");
        // The game clock is shared by the whole program, so it is put back to 0. Times in the
        // tests then do not depend on the test that ran before.
        HbGameClock::Instance()->mGameTime = 0;
        mSet = WRenderer::Instance()->GetAnimatedTextures();
        ASSERT_NE(mSet, nullptr);
    }

    void TearDown() override
    {
        // What the test made is given up before the base fixture's TearDown runs at the end, while
        // the renderer side it was made with is still up.
        for (Material* material : mMaterials)
            Material::Destroy(material);
        for (HbRoot* resource : mResources)
            resource->Release();
        WAnimatedTextureResource::SetTicksPerSecond(0);
        // The resource manager is a single instance that outlives the test, so each declared path
        // is taken out again.
        for (const std::string& id : mIds)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        HbDataManager::Destroy();
        // Dictionaries a test's fake operations made are forgotten through those operations.
        UVAnimClearAll();
        UVAnimSetDictionaryOps(nullptr);
        SceneTest::TearDown();
    }

    // Adds the path and remembers the id, so that TearDown can remove it. Tests should declare ids
    // through here and not through the manager directly.
    void Declare(const char* id, const char* path)
    {
        HbResourceManager::Instance()->AddPath(id, path);
        mIds.push_back(id);
    }

    /// A body read as a resource of the test's (null when refused); version 1 is read inside
    /// the resource's dictionary, as a world's or object's list is.
    WAnimatedTextureResource* Body(const WatDescription& d)
    {
        ChunkBytes bytes(WatWriter::WriteBody(d));
        WAnimatedTextureResource* resource = WAnimatedTextureResource::Create();
        // The test's own reference. It is dropped at once when the load is refused, and otherwise
        // by TearDown through mResources.
        resource->AddRef();
        // Frame textures are looked up by name in the open dictionary, so it has to be open during
        // the load. It is closed again before the result is looked at, so that a refused body does
        // not leave it open.
        WTextureManager::Instance()->BeginDictionary("ANIM_WAT", 0);
        const int loaded = resource->Load(bytes.Stream(), "ANIM_WAT");
        WTextureManager::Instance()->EndDictionary("ANIM_WAT");
        if (!loaded)
        {
            resource->Release();
            return nullptr;
        }
        mResources.push_back(resource);
        return resource;
    }

    static WatDescription Frames100To300(int32_t loop)
    {
        WatDescription d;
        d.version = 1;
        d.loop = loop;
        // The durations add up to frame ends at 100, 300 and 600 ticks. Most of the expected
        // frames in the tests below follow from these three numbers.
        d.frames = {{"f0", 100}, {"f1", 200}, {"f2", 300}};
        return d;
    }

    /// A material showing the texture of that name (none for an empty name).
    Material* MaterialShowing(const char* name)
    {
        Material* material = Material::Create();
        if (*name)
        {
            WTextureManager::Instance()->BeginDictionary("ANIM_WAT", 0);
            Texture* texture = Texture::Read(name, nullptr);
            WTextureManager::Instance()->EndDictionary("ANIM_WAT");
            // The material holds the texture from here on, so the reference gained by reading it
            // can be given back on the next line.
            Material::SetTexture(material, texture);
            Texture::Destroy(texture);
        }
        mMaterials.push_back(material);
        return material;
    }

    WAnimatedTextureSet* mSet = nullptr;
    std::vector<std::string> mIds;
    std::vector<Material*> mMaterials;
    std::vector<HbRoot*> mResources;
};

TEST_F(AnimatedTextures, TheFrameShownFollowsTheCumulativeDurations)
{
    WAnimatedTextureResource* looping = Body(Frames100To300(1));
    ASSERT_NE(looping, nullptr);
    ASSERT_EQ(looping->GetFrameCount(), 3);
    EXPECT_EQ(looping->GetTotalDuration(), 600);
    const struct
    {
        // A frame's end time still belongs to it: 100 shows frame 0 and 101 shows frame 1. Looping
        // starts after the total, so 600 is still frame 2 and 601 wraps to 1, which is frame 0.
        // 1301 wraps to 101, frame 1. A time before the start shows frame 0.
        int64_t t;
        int32_t frame;
    } times[] = {{0, 0}, {100, 0}, {101, 1}, {300, 1}, {301, 2}, {600, 2}, {601, 0}, {-50, 0}, {1301, 1}};
    for (const auto& time : times)
        EXPECT_EQ(looping->GetTextureAt(time.t), looping->GetFrameTexture(time.frame)) << time.t;
    EXPECT_STREQ(looping->GetFrameTexture(0)->name, "f0");
    EXPECT_EQ(looping->GetFrameTexture(5), looping->GetFrameTexture(2));
    EXPECT_EQ(looping->GetFrameTexture(0)->filterAddressing & kTextureFilterMask, 2u) << "frames filter linearly";

    WAnimatedTextureResource* once = Body(Frames100To300(0));
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(once->GetTextureAt(601), once->GetFrameTexture(2)) << "without loop the last frame stays";

    // Setting a new total scales each frame in proportion. Going from 600 to 300 halves them, so
    // 100, 200 and 300 become 50, 100 and 150.
    looping->SetTotalDuration(300);
    EXPECT_EQ(looping->GetFrameDuration(0), 50);
    EXPECT_EQ(looping->GetFrameDuration(1), 100);
    EXPECT_EQ(looping->GetFrameDuration(2), 150);
    EXPECT_EQ(looping->GetTotalDuration(), 300);

    // Frames lasting no time, and no frames at all, answer without dividing by zero.
    WatDescription instant = Frames100To300(1);
    for (auto& frame : instant.frames)
        frame.duration = 0;
    WAnimatedTextureResource* zero = Body(instant);
    ASSERT_NE(zero, nullptr);
    // With a total of 0 there is nothing to wrap by, and a time past the end shows the last frame
    // even though the body loops.
    EXPECT_EQ(zero->GetTextureAt(50), zero->GetFrameTexture(2));
    // There is no proportion to scale from when the total is 0, so the durations and the total
    // stay 0.
    zero->SetTotalDuration(100);
    EXPECT_EQ(zero->GetTotalDuration(), 0);
    WatDescription none = Frames100To300(1);
    none.frames.clear();
    WAnimatedTextureResource* empty = Body(none);
    ASSERT_NE(empty, nullptr);
    // With no frames there is no texture to answer with, so callers have to be ready for null.
    EXPECT_EQ(empty->GetTextureAt(10), nullptr);
    EXPECT_EQ(empty->GetFrameTexture(3), nullptr);
}

TEST_F(AnimatedTextures, BodiesSkipMissingTexturesRefuseOtherVersionsAndStopAtTheirEnd)
{
    WatDescription seconds;
    seconds.version = 0;
    // The middle frame names a texture that does not exist. It is dropped with its duration, so
    // the 0.3 s frame moves up to index 1 and lasts 300 ticks.
    seconds.frames = {{"f0", 0.1f}, {"missing", 0.2f}, {"f2", 0.3f}};
    WAnimatedTextureResource* resource = Body(seconds);
    ASSERT_NE(resource, nullptr);
    ASSERT_EQ(resource->GetFrameCount(), 2);
    // The count written in the file is kept apart from the frames that were loaded: 3 against 2.
    EXPECT_EQ(resource->GetFileFrameCount(), 3u);
    EXPECT_EQ(resource->GetFrameDuration(0), 100);
    EXPECT_EQ(resource->GetFrameDuration(1), 300);
    EXPECT_STREQ(resource->GetFrameTexture(1)->name, "f2");

    WatDescription future = seconds;
    // Versions 0 and 1 are the ones these tests load. A body marked 2 is refused as a whole, which
    // Body() reports as null.
    future.version = 2;
    EXPECT_EQ(Body(future), nullptr);

    // A frame count far beyond the data: the read ends with the data.
    std::vector<uint8_t> bytes = WatWriter::WriteBody(seconds);
    const uint32_t huge = 0x7FFFFFFF;
    // The body begins with three 4-byte values: version, loop and frame count. Offset 8 is
    // therefore the count, and the frames after it stay as they were.
    std::memcpy(bytes.data() + 8, &huge, 4);
    ChunkBytes stream(bytes);
    WAnimatedTextureResource* cut = WAnimatedTextureResource::Create();
    cut->AddRef();
    // The load reports failure because the data ends before the promised count, yet the two frames
    // read up to there are kept. The call is made without an open dictionary, and this version 0
    // body still finds its textures.
    EXPECT_EQ(cut->Load(stream.Stream(), "ANIM_WAT"), 0);
    EXPECT_EQ(cut->GetFrameCount(), 2);
    cut->Release();
}

TEST_F(AnimatedTextures, SavingWritesAVersionZeroBodyOfTheFramesLoaded)
{
    WatDescription d = Frames100To300(1);
    // One frame is lost on loading, so the file's count (3) and the loaded count (2) differ and
    // the header check below can tell which of them is saved.
    d.frames[1].texture = "missing";
    WAnimatedTextureResource* resource = Body(d);
    ASSERT_NE(resource, nullptr);
    ASSERT_EQ(resource->GetFrameCount(), 2);

    ChunkBytes out({});
    // A stream of our own that records what is written.
    struct Recorder : HbStreamBuf
    {
        std::vector<uint8_t> bytes;
        int Close() override { return 1; }
        size_t Read(void*, size_t) override { return 0; }
        // Appends and reports the full count as written. Reading and seeking do nothing here, so
        // the bytes end up in the order Save produced them.
        size_t Write(const void* source, size_t count) override
        {
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + count);
            return count;
        }
        int Seek(int64_t, int) override { return 0; }
        int64_t Tell() override { return int64_t(bytes.size()); }
        int64_t Size() override { return int64_t(bytes.size()); }
    };
    auto* recorder = new Recorder();
    HbStream writer(recorder);
    ASSERT_EQ(resource->Save(&writer), 1);
    int32_t header[3];
    ASSERT_GE(recorder->bytes.size(), sizeof(header));
    // Copied out with memcpy because a byte vector is not an array of int32_t. The size is
    // asserted first, so a short save fails there and is not read past its end.
    std::memcpy(header, recorder->bytes.data(), sizeof(header));
    EXPECT_EQ(header[0], 0) << "version 0, whatever was read";
    EXPECT_EQ(header[1], 1);
    EXPECT_EQ(header[2], 2) << "the frames written, not the file's count";

    // The recorded bytes are read back while the writer is still in scope, so the buffer it was
    // given is still there.
    ChunkBytes again(recorder->bytes);
    WAnimatedTextureResource* reloaded = WAnimatedTextureResource::Create();
    reloaded->AddRef();
    mResources.push_back(reloaded);
    ASSERT_EQ(reloaded->Load(again.Stream(), "ANIM_WAT"), 1);
    ASSERT_EQ(reloaded->GetFrameCount(), 2);
    EXPECT_EQ(reloaded->GetVersion(), 0);
    EXPECT_EQ(reloaded->GetFrameDuration(0), 100);
    // The durations went from ticks to the seconds of a version 0 body and back, and come out
    // unchanged. The frame at index 1 is the former third one, f2 with 300 ticks.
    EXPECT_EQ(reloaded->GetFrameDuration(1), 300);
    EXPECT_STREQ(reloaded->GetFrameTexture(1)->name, "f2");
}

/// Binds every entry of a list to the fixture's materials.
struct MaterialTarget
{
    std::vector<Material*> materials;
};

// Has the shape ReadList expects of its binder. The void* is the pointer the test gave to
// ReadList, so it must be a MaterialTarget for the cast to hold.
void BindToTarget(WAnimatedTextureSet* set, const WAnimatedTextureSet::Entry& entry, void* target)
{
    set->BindToMaterials(entry, static_cast<MaterialTarget*>(target)->materials);
}

TEST_F(AnimatedTextures, ListEntriesBindTheFirstMatchingMaterialAndPlayByTheGameClock)
{
    Material* other = MaterialShowing("f2");
    Material* first = MaterialShowing("f0");
    Material* second = MaterialShowing("f0");
    Material* bare = MaterialShowing("");
    Material* still = MaterialShowing("f1");
    // The order matters, since binding goes by the texture of the entry's first frame. If any
    // frame could match, "flag" would take the f2 material, which stands before the f0 ones. The
    // material without a texture comes first, to be passed over.
    MaterialTarget target{{bare, other, first, second, still}};

    WatListDescription list;
    list.entries.push_back({false, "flag", 1, Frames100To300(1)});
    list.entries.push_back({true, {}, 1, {}}); // an empty slot
    list.entries.push_back({false, "flag", 1, Frames100To300(1)}); // a name bound already
    WatDescription fromF1 = Frames100To300(1);
    // "sign" starts with f1 and has f0 second, so it has to pass both f0 materials and bind the
    // last one in the list.
    fromF1.frames = {{"f1", 100}, {"f0", 100}};
    list.entries.push_back({false, "sign", 0, fromF1});
    // Entries count their time from the clock at binding, so 1000 is the zero point for the ticks
    // below.
    HbGameClock::Instance()->mGameTime = 1000;
    ChunkBytes bytes(WatWriter::WriteList(list));
    WTextureManager::Instance()->BeginDictionary("ANIM_WAT", 0);
    EXPECT_EQ(mSet->ReadList(bytes.Stream(), "ANIM_WAT", BindToTarget, &target, NewAnimationOwner()), 1);
    WTextureManager::Instance()->EndDictionary("ANIM_WAT");

    // Four entries are read and two remain: the empty slot makes nothing, and the second "flag" is
    // dropped because the name is taken.
    ASSERT_EQ(mSet->GetCount(), 2);
    WAnimatedTexture* flag = mSet->Find("flag");
    WAnimatedTexture* sign = mSet->Find("sign");
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(mSet->Find("Flag"), nullptr) << "names compare exactly";
    EXPECT_EQ(flag->GetMaterial(), first);
    EXPECT_EQ(sign->GetMaterial(), still);
    EXPECT_TRUE(sign->IsFrozen()) << "no autoplay";
    EXPECT_FALSE(flag->IsFrozen());

    auto shows = [](Material* material) { return std::string(material->texture ? material->texture->name : ""); };
    const struct
    {
        int64_t now;
        // Less the start at 1000, the times are 50, 150, 450 and 650. The last wraps past the
        // total of 600 to 50, which is f0 again.
        const char* flag;
    } ticks[] = {{1050, "f0"}, {1150, "f1"}, {1450, "f2"}, {1650, "f0"}};
    for (const auto& tick : ticks)
    {
        HbGameClock::Instance()->mGameTime = tick.now;
        mSet->Tick();
        EXPECT_EQ(shows(first), tick.flag) << tick.now;
        EXPECT_EQ(shows(still), "f1") << "a frozen texture keeps its frame";
        EXPECT_EQ(shows(second), "f0") << "only the first matching material animates";
    }
    HbGameClock::Instance()->mGameTime = 1150;
    mSet->Tick();
    // The clock read 150 into the animation at the last tick, so f1 is showing. At 1450 a running
    // texture would have reached f2.
    flag->Stop();
    HbGameClock::Instance()->mGameTime = 1450;
    mSet->Tick();
    EXPECT_EQ(shows(first), "f1") << "stopped where it was";
    // Playing makes the present clock, 1450, the new start. At 1460 only 10 ticks have gone by,
    // which is still frame 0.
    flag->Play();
    HbGameClock::Instance()->mGameTime = 1460;
    mSet->Tick();
    EXPECT_EQ(shows(first), "f0") << "played again from frame 0";
    // The number is taken round the three frames, so 4 becomes 1. The material changes at once,
    // without waiting for a tick.
    flag->SetFrame(4);
    EXPECT_EQ(shows(first), "f1");
    flag->StepFrame();
    EXPECT_EQ(shows(first), "f2");
    EXPECT_TRUE(flag->IsFrozen());
    // Frames stay within the three, whatever a console line asks.
    const struct
    {
        int32_t set;
        int32_t frame, next;
    } frames[] = {{2, 2, 0}, {4, 1, 2}, {-1, 2, 0}, {INT32_MAX, 1, 2}, {INT32_MIN, 1, 2}};
    for (const auto& f : frames)
    {
        flag->SetFrame(f.set);
        EXPECT_EQ(flag->GetFrame(), f.frame) << f.set;
        flag->StepFrame();
        EXPECT_EQ(flag->GetFrame(), f.next) << f.set;
        EXPECT_EQ(shows(first), "f" + std::to_string(f.next)) << f.set;
    }
    // A new entry plays each as it was bound, whatever was asked of it since.
    sign->StepFrame();
    // The step just made moved "sign" from f1 to f0. The restart puts it back on its first frame
    // and leaves it frozen, while "flag", which plays by itself, runs again from 2000.
    mSet->RestartAll(2000);
    EXPECT_FALSE(flag->IsFrozen());
    EXPECT_EQ(shows(first), "f0");
    EXPECT_TRUE(sign->IsFrozen());
    EXPECT_EQ(shows(still), "f1");
    HbGameClock::Instance()->mGameTime = 2150;
    mSet->Tick();
    EXPECT_EQ(shows(first), "f1") << "counted from the entry's start";
    EXPECT_EQ(shows(still), "f1");
    // The entries point at the test's materials, so the set is emptied before TearDown destroys
    // those.
    mSet->Clear();
    EXPECT_EQ(mSet->GetCount(), 0);
}

TEST_F(AnimatedTextures, AnObjectsListIsReadOnlyWhenItsContainerAsks)
{
    WatListDescription list;
    list.entries.push_back({false, "wave", 1, Frames100To300(1)});
    // The list's name comes from the object's path, crate.dff, with another extension. Only the
    // upper-case form is written here.
    WriteFile("crate.WAT", Str(WatWriter::WriteList(list)));
    Declare("CRATE_WO", "crate.dff");
    LoggingNode* node = LoggingNode::Make("crate");
    WTextureManager::Instance()->BeginDictionary("ANIM_WAT", 0);
    Texture* f0 = Texture::Read("f0", nullptr);
    WTextureManager::Instance()->EndDictionary("ANIM_WAT");
    // Both atomics show f0, the first frame's texture, so either material could match and the
    // check below can tell that the first one was taken.
    node->SetClump(MakeClump({f0, f0}));
    Texture::Destroy(f0);

    const AnimationOwner owner = NewAnimationOwner();
    EXPECT_EQ(mSet->LoadForObject("CRATE_WO", node, owner), 0) << "no container";
    Container("CRATE_WO", "LOAD_WAT", 0);
    EXPECT_EQ(mSet->LoadForObject("CRATE_WO", node, owner), 0) << "LOAD_WAT false";
    Container("CRATE_WO", "LOAD_WAT", 1);
    // The list is version 1, so its textures are looked up in the dictionary open at the time. The
    // caller opens the one of the object being loaded.
    WTextureManager::Instance()->BeginDictionary("CRATE_WO", 0);
    EXPECT_EQ(mSet->LoadForObject("CRATE_WO", node, owner), 1) << "read under its upper-case name";
    WTextureManager::Instance()->EndDictionary("CRATE_WO");
    ASSERT_EQ(mSet->GetCount(), 1);
    const std::vector<Atomic*> atomics = Atomics(node->GetClump());
    EXPECT_EQ(mSet->Find("wave")->GetMaterial(), atomics[0]->geometry->materials.materials[0]);
    // The entry is bound to a material of the node's clump, so it is dropped before the node is
    // released.
    mSet->Clear();
    node->Release();
}

TEST_F(AnimatedTextures, MutatedListsAndBodiesAreReadSafely)
{
    WatListDescription list;
    list.entries.push_back({false, "a", 1, Frames100To300(1)});
    list.entries.push_back({true, {}, 1, {}}); // an empty slot
    WatDescription seconds = Frames100To300(0);
    seconds.version = 0;
    // A version 0 body holds seconds, so the tick values are divided by 1000 to describe the same
    // timing. The list thus covers both versions and an empty slot.
    for (auto& frame : seconds.frames)
        frame.duration /= 1000.0f;
    list.entries.push_back({false, "b", 0, seconds});
    const std::vector<uint8_t> base = WatWriter::WriteList(list);
    MaterialTarget target{{MaterialShowing("f0"), MaterialShowing("f1")}};
    // A fixed seed gives the same damaged bytes in each run, so a failing round can be repeated.
    std::mt19937 random(45);
    WTextureManager::Instance()->BeginDictionary("ANIM_WAT", 0);
    for (int32_t round = 0; round < 500; ++round)
    {
        std::vector<uint8_t> bytes = base;
        // Overwrites one to three bytes at random places. This comes before the cutting below,
        // because a list cut to no bytes would leave nothing to take the remainder by.
        for (int32_t c = 1 + int32_t(random() % 3); c > 0; --c)
            bytes[random() % bytes.size()] = uint8_t(random());
        if (random() % 6 == 0)
            bytes.resize(random() % bytes.size());
        ChunkBytes stream(bytes);
        // The answer is not checked, since a damaged list may be accepted or refused. What counts
        // is that the entries it leaves can be used.
        mSet->ReadList(stream.Stream(), "ANIM_WAT", BindToTarget, &target, NewAnimationOwner());
        for (int32_t i = 0; i < mSet->GetCount(); ++i)
        {
            // The times run from -100 to 1899, so they cover the time before the start, each frame
            // and several loops.
            mSet->Get(i)->GetResource()->GetTextureAt(int64_t(random() % 2000) - 100);
            mSet->Get(i)->SetFrame(int32_t(random()));
        }
        mSet->Clear();
        // The body alone, from its version on.
        ChunkBytes body(std::vector<uint8_t>(bytes.begin() + std::min<size_t>(bytes.size(), 10), bytes.end()));
        WAnimatedTextureResource* resource = WAnimatedTextureResource::Create();
        resource->AddRef();
        // The load may fail halfway. The calls that follow are made all the same, on whatever
        // frames were read, possibly none.
        resource->Load(body.Stream(), "ANIM_WAT");
        resource->SetTotalDuration(int64_t(random() % 1000));
        resource->GetTextureAt(int64_t(random() % 1000));
        resource->Release();
    }
    WTextureManager::Instance()->EndDictionary("ANIM_WAT");
}

TEST_F(AnimatedTextures, TextureLibraryEntriesAreCopiesEachHoldingItsTexture)
{
    Declare("F1_TEX", "textures\\f1.png");
    auto* first = static_cast<WTextureLibObject*>(HbResourceManager::Instance()->GetResource("F1_TEX"));
    ASSERT_NE(first, nullptr);
    // This reference keeps the first object alive while a second is asked for under the same id.
    first->AddRef();
    ASSERT_NE(first->GetTexture(), nullptr);
    EXPECT_EQ(first->GetName(), "F1_TEX");
    auto* copy = static_cast<WTextureLibObject*>(HbResourceManager::Instance()->GetResource("F1_TEX"));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, first);
    EXPECT_EQ(copy->GetTexture(), first->GetTexture());
    // Each of the two objects holds one reference on the texture they share. Releasing the copy
    // gives its reference back and the texture lives on with the first.
    EXPECT_EQ(first->GetTexture()->refCount, 2);
    copy->Release();
    EXPECT_EQ(first->GetTexture()->refCount, 1);
    first->Release();
    Declare("NONE_TEX", "textures\\none.png");
    EXPECT_EQ(HbResourceManager::Instance()->GetResource("NONE_TEX"), nullptr);
}

// ---- UV-animation loading ----------------------------------------------------------------------

/// The plug-in's dictionary side, faked: a dictionary is a counter value.
struct FakeUV
{
    static inline int32_t reads = 0, destroys = 0, currentSets = 0;
    static inline void* current = nullptr;
    static inline std::set<Material*> animated;
    static inline std::vector<float> advanced;
    // Each read moves this on by 0x10, so handles are distinct and not null. Install leaves it
    // alone, so a handle does not come back in a later test. The values stand for dictionaries and
    // are not to be dereferenced.
    static inline intptr_t next = 0x100;

    static void Install()
    {
        reads = destroys = currentSets = 0;
        current = nullptr;
        animated.clear();
        advanced.clear();
        UVAnimDictionaryOps ops;
        // The operations are plain function pointers and cannot capture, which is why the fake
        // keeps its state in static members. Nothing is taken from the stream here; the call is
        // only counted.
        ops.streamRead = [](Stream*, uint32_t) -> void*
        {
            ++reads;
            return reinterpret_cast<void*>(next += 0x10);
        };
        ops.setCurrent = [](void* dictionary)
        {
            ++currentSets;
            current = dictionary;
        };
        ops.destroy = [](void*) { ++destroys; };
        // A material counts as animated when the test has put it in the set, whatever extension it
        // has.
        ops.hasUVAnim = [](Material* material) -> int32_t { return animated.count(material) ? 1 : 0; };
        // Adds one number for each material advanced, so the length of the list tells how many
        // materials an update reached.
        ops.addTime = [](Material*, float seconds) { advanced.push_back(seconds); };
        UVAnimSetDictionaryOps(&ops);
    }
};

/// The bytes of a ".uva" file: an engine dictionary chunk (its body left empty) or another
/// chunk.
std::string UvaBytes(bool dictionary)
{
    std::vector<uint8_t> b;
    // Writes the low byte first, the byte order of the chunk headers these tests build.
    auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    // The three values make a 12-byte chunk header: the kind, a body size of 0 and the library
    // stamp. The two forms differ in the kind alone.
    u32(dictionary ? kUVAnimDictionaryChunk : 1);
    u32(0);
    u32(LibraryStamp::Encode(kLibraryVersion, kLibraryBuild));
    return Str(b);
}

using UVAnimations = AnimatedTextures;

TEST_F(UVAnimations, TheContainerGatesTheLoadAndTheLowerCaseNameIsTriedFirst)
{
    FakeUV::Install();
    Declare("ROCK_WO", "rock.dff");
    WriteFile("rock.uva", UvaBytes(true));
    // The upper-case file has no dictionary, so one read shows that the lower-case file was taken.
    // The names must be two separate files, which needs a file system that tells case apart.
    WriteFile("rock.UVA", UvaBytes(false));
    EXPECT_EQ(LoadUVAnimations("ROCK_WO"), 0) << "no container";
    Container("ROCK_WO", nullptr, 0);
    EXPECT_EQ(LoadUVAnimations("ROCK_WO"), 0) << "no LOAD_UVA";
    Container("ROCK_WO", "LOAD_UVA", 0);
    EXPECT_EQ(LoadUVAnimations("ROCK_WO"), 0) << "LOAD_UVA false";
    // The refused calls above stop at the container, before any file is handed to the dictionary
    // reader.
    EXPECT_EQ(FakeUV::reads, 0);
    Container("ROCK_WO", "LOAD_UVA", 1);
    ASSERT_EQ(LoadUVAnimations("ROCK_WO"), 1);
    EXPECT_EQ(FakeUV::reads, 1) << "rock.uva, which holds the dictionary";
    // A loaded dictionary is pending until a clump takes it or it is abandoned. Meanwhile it is
    // also the current one, so that materials read in between can find their animations.
    EXPECT_NE(UVAnimPendingDictionary(), nullptr);
    EXPECT_EQ(FakeUV::current, UVAnimPendingDictionary());
    // Abandoning has to do both: clear the current dictionary, so nothing looks into it later, and
    // destroy it, as no owner will.
    UVAnimAbandonPending();
    EXPECT_EQ(FakeUV::current, nullptr);
    EXPECT_EQ(FakeUV::destroys, 1) << "nothing owns it";
    EXPECT_EQ(UVAnimDictionaryCount(), 0);

    // Only an upper-case file, without a dictionary chunk: read, nothing changes.
    Declare("PEBBLE_WO", "pebble.dff");
    Container("PEBBLE_WO", "LOAD_UVA", 1);
    EXPECT_EQ(LoadUVAnimations("PEBBLE_WO"), 0) << "no file under either name";
    WriteFile("pebble.UVA", UvaBytes(false));
    // Counting the calls is stricter than looking at the current dictionary, as it would also
    // notice one that sets the same value again.
    const int32_t sets = FakeUV::currentSets;
    // The answer is 1 as soon as a file was found and read, even with no dictionary in it. Callers
    // have to ask for the pending dictionary to know whether there is one.
    EXPECT_EQ(LoadUVAnimations("PEBBLE_WO"), 1);
    EXPECT_EQ(UVAnimPendingDictionary(), nullptr);
    EXPECT_EQ(FakeUV::currentSets, sets) << "the current dictionary is left alone";
    EXPECT_EQ(UVAnimDictionaryCount(), 0);
}

TEST_F(UVAnimations, AttachedMaterialsAreRecordedOnceAndAdvancedByTheFrameTime)
{
    FakeUV::Install();
    Declare("ROCK_WO", "rock.dff");
    Container("ROCK_WO", "LOAD_UVA", 1);
    WriteFile("rock.uva", UvaBytes(true));
    Clump* a = MakeClump({nullptr, nullptr});
    Clump* b = MakeClump({nullptr});
    const std::vector<Atomic*> atomicsA = Atomics(a), atomicsB = Atomics(b);
    Material* shared = atomicsA[0]->geometry->materials.materials[0];
    Material* plain = atomicsA[1]->geometry->materials.materials[0];
    // The second clump's geometry shares the first clump's animated material.
    Geometry::SetTriangleMaterial(atomicsB[0]->geometry, &atomicsB[0]->geometry->triangles[0], shared);
    // Only the shared material is marked as animated. The second material of clump a is left out,
    // so it must not show up in the registry.
    FakeUV::animated = {shared};

    const AnimationOwner ownerA = NewAnimationOwner(), ownerB = NewAnimationOwner();
    // Attaching works on the pending dictionary, so the same call that records a material further
    // down does nothing here.
    UVAnimAttachToClump(a, ownerA);
    EXPECT_EQ(UVAnimRegistryCount(), 0) << "nothing is attached without a pending dictionary";
    ASSERT_EQ(LoadUVAnimations("ROCK_WO"), 1);
    // The pending dictionary passes to the owner, the animated materials of the clump are
    // recorded, and neither a pending nor a current dictionary is left for the next load.
    UVAnimAttachToClump(a, ownerA);
    EXPECT_EQ(UVAnimRegistryCount(), 1);
    EXPECT_EQ(UVAnimRegistryMaterial(0), shared);
    EXPECT_EQ(UVAnimPendingDictionary(), nullptr);
    EXPECT_EQ(FakeUV::current, nullptr);
    // The second load reads a dictionary of its own for the same id, so there are two dictionaries
    // for one recorded material.
    ASSERT_EQ(LoadUVAnimations("ROCK_WO"), 1);
    UVAnimAttachToClump(b, ownerB);
    EXPECT_EQ(UVAnimRegistryCount(), 1) << "a shared material once";
    (void)plain;

    UVAnimUpdate(0.0f);
    EXPECT_TRUE(FakeUV::advanced.empty());
    // The material belongs to two owners but is advanced once. Advancing it for each owner would
    // play it at twice the speed.
    UVAnimUpdate(0.25f);
    EXPECT_EQ(FakeUV::advanced, std::vector<float>{0.25f});

    EXPECT_EQ(UVAnimDictionaryCount(), 2);
    // The first clump's resource goes: its dictionary with it, the material the second still shows
    // stays animated.
    UVAnimRelease(ownerA);
    EXPECT_EQ(FakeUV::destroys, 1);
    EXPECT_EQ(UVAnimDictionaryCount(), 1);
    EXPECT_EQ(UVAnimRegistryMaterial(0), shared);
    // A second release for the same owner finds nothing and destroys nothing.
    UVAnimRelease(ownerA);
    EXPECT_EQ(FakeUV::destroys, 1);
    UVAnimRelease(ownerB);
    EXPECT_EQ(FakeUV::destroys, 2);
    // The material leaves the registry with the last owner that shows it.
    EXPECT_EQ(UVAnimRegistryCount(), 0);
    // The clumps go last, after both owners are released, so the registry holds none of their
    // materials by then.
    Clump::Destroy(a);
    Clump::Destroy(b);
}

TEST_F(UVAnimations, AnObjectThatFailsToLoadLeavesNoDictionaryPending)
{
    FakeUV::Install();
    Declare("BROKEN_WO", "broken.dff");
    Container("BROKEN_WO", "LOAD_UVA", 1);
    WriteFile("broken.dff", "not a clump");
    WriteFile("broken.uva", UvaBytes(true));
    EXPECT_EQ(HbResourceManager::Instance()->GetResource("BROKEN_WO"), nullptr);
    // The dictionary was read although the clump could not be, so the failed load had something to
    // clean up. The checks below show it no longer pending, no longer current and destroyed.
    EXPECT_EQ(FakeUV::reads, 1);
    EXPECT_EQ(UVAnimPendingDictionary(), nullptr);
    EXPECT_EQ(FakeUV::current, nullptr);
    EXPECT_EQ(UVAnimDictionaryCount(), 0) << "nothing owns the dictionary of a load that failed";
    EXPECT_EQ(FakeUV::destroys, 1);

    // The plug-in's reader refuses a dictionary chunk with an empty body.
    UVAnimClearAll();
    UVAnimSetDictionaryOps(nullptr);
    // With the fake removed, the plug-in's own reader gets the file. The file was found, so the
    // answer is 1, but no dictionary comes of it.
    EXPECT_EQ(LoadUVAnimations("BROKEN_WO"), 1);
    EXPECT_EQ(UVAnimDictionaryCount(), 0);
    EXPECT_EQ(UVAnimPendingDictionary(), nullptr);
}

/// A material extension playing the UV animation "wave" in slot 0, with the UV-transform effect
/// the animated matrices go to.
std::vector<uint8_t> WaveExtension()
{
    std::vector<uint8_t> slot = {1, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'w', 'a', 'v', 'e'};
    // The stamp is worked out from the library's version and build and put into bytes 8 to 11, low
    // byte first. The table above leaves those at zero.
    const uint32_t stamp = LibraryStamp::Encode(kLibraryVersion, kLibraryBuild);
    for (int i = 0; i < 4; ++i)
        slot[8 + size_t(i)] = uint8_t(stamp >> (8 * i));
    // Fills up with zeros to a 12-byte header and a 36-byte body, 48 bytes in all.
    slot.resize(12 + 36, 0);
    // The size is written as a single byte with zeros after it, which holds for the 48 bytes here.
    // A slot of more than 255 bytes would need the higher bytes too.
    std::vector<uint8_t> extension = {uint8_t(UVAnim::kPluginId), uint8_t(UVAnim::kPluginId >> 8), 0, 0,
                                      uint8_t(slot.size()), 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        extension.push_back(uint8_t(stamp >> (8 * i)));
    extension.insert(extension.end(), slot.begin(), slot.end());
    // The material's UV-transform effect is where the animated matrices go: kind 5, one
    // UV-transform slot and an empty one.
    const std::vector<uint8_t> effect = {5, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    // The effect gets a header of the same form as the animation's, and the two blocks follow each
    // other in one extension.
    const std::vector<uint8_t> effectHeader = {uint8_t(MatFx::kPluginId), uint8_t(MatFx::kPluginId >> 8), 0, 0,
                                               uint8_t(effect.size()), 0, 0, 0};
    extension.insert(extension.end(), effectHeader.begin(), effectHeader.end());
    for (int i = 0; i < 4; ++i)
        extension.push_back(uint8_t(stamp >> (8 * i)));
    extension.insert(extension.end(), effect.begin(), effect.end());
    return extension;
}

UVAnimDescription WaveAnimation()
{
    UVAnimDescription wave;
    wave.name = "wave";
    // Two keys, one time unit apart: the last two numbers go from (0, 0) to (1, 0.5). Half-way
    // through, the matrix position is therefore (0.5, 0.25).
    wave.keys = {{0, 0, {1, 0, 0, 1, 0, 0}}, {0, 1, {1, 0, 0, 1, 1, 0.5f}}};
    return wave;
}

TEST_F(UVAnimations, AnObjectsUvaFileAnimatesTheMaterialsThatNameItsAnimations)
{
    // A quad of two triangles: material 0 plays "wave" in slot 0, material 1 plays nothing.
    const std::vector<uint8_t> extension = WaveExtension();
    GeometryDescription g;
    g.format = kGeometryPositions;
    g.numVertices = 4;
    GeometryDescription::MorphTarget target;
    target.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    target.sphere = {0.5f, 0.5f, 0, 1};
    g.targets = {target};
    // The last number of each triangle is its material, so both materials are in use, one by each
    // triangle.
    g.triangles = {{0, 2, 1, 0}, {1, 2, 3, 1}};
    g.materials = {GeometryDescription::Material{}, GeometryDescription::Material{}};
    // Material 1 stays without the extension, which is why a single material is expected in the
    // registry.
    g.materials[0].extension = extension;
    g.listEntries = {0, 1};
    ClumpDescription c;
    c.frames = {ClumpDescription::Frame{}};
    c.geometries = {g};
    c.atomics = {ClumpDescription::Atomic{}};
    Declare("WAVE_WO", "wave.dff");
    Container("WAVE_WO", "LOAD_UVA", 1);
    WriteFile("wave.dff", Str(ClumpWriter::Write(c)));
    UVAnimDescription wave;
    wave.name = "wave";
    wave.keys = {{0, 0, {1, 0, 0, 1, 0, 0}}, {0, 1, {1, 0, 0, 1, 1, 0.5f}}};
    WriteFile("wave.uva", Str(UVAnimWriter::Dictionary({wave})));

    HbRoot* object = HbResourceManager::Instance()->GetResource("WAVE_WO");
    ASSERT_NE(object, nullptr);
    object->AddRef();
    // The object's load makes the dictionary current while its materials look up "wave", and
    // resets it afterwards so that the next object does not find animations that are not its own.
    EXPECT_EQ(UVAnim::GetCurrentDictionary(), nullptr) << "current only while the object was read";
    ASSERT_EQ(UVAnimRegistryCount(), 1);
    Material* animated = UVAnimRegistryMaterial(0);
    const Animation* played = UVAnimMaterial::GetExtension(animated)->interpolators[0]->animation;
    EXPECT_STREQ(UVAnimGetCustomData(played)->name, "wave");
    EXPECT_GE(UVAnim::GetRefCount(played), 2) << "the dictionary's and the slot's";
    // One half of the one-second animation. The position moves from (0, 0) towards (1, 0.5), which
    // gives 0.5 and 0.25.
    UVAnimUpdate(0.5f);
    const Matrix* m = UVAnimMaterial::GetChannelMatrix(animated, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->pos.x, 0.5f);
    EXPECT_FLOAT_EQ(m->pos.y, 0.25f);
    const MatFxEffectSlot* effectSlot = MatFx::FindSlot(MatFx::GetData(animated), kMatFxSlotUVTransform);
    ASSERT_NE(effectSlot, nullptr);
    // The pointers are compared, not the values: the effect refers to the channel's own matrix, so
    // each update reaches the drawn material without a copy.
    EXPECT_EQ(effectSlot->uv.baseTransform, m) << "the drawn material takes the animated matrix";

    // A copy shows the prototype's materials: they animate while either lives.
    HbRoot* copy = HbResourceManager::Instance()->GetResource("WAVE_WO");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, object);
    copy->AddRef();
    // The object loaded first goes first, on purpose. The registry entry and the dictionary must
    // last until the copy is released as well.
    object->Release();
    EXPECT_EQ(UVAnimRegistryCount(), 1) << "the copy still shows it";
    EXPECT_EQ(UVAnimDictionaryCount(), 1);
    copy->Release();
    EXPECT_EQ(UVAnimRegistryCount(), 0);
    EXPECT_EQ(UVAnimDictionaryCount(), 0);

    // A sky of the same clump animates while it lives too.
    Declare("WAVE_WS", "wave.dff");
    Container("WAVE_WS", "LOAD_UVA", 1);
    // The same clump and animation files are loaded as another kind of resource, with its own
    // container. It has to register its animations and give them up on release just as the object
    // did.
    HbRoot* sky = HbResourceManager::Instance()->GetResource("WAVE_WS");
    ASSERT_NE(sky, nullptr);
    sky->AddRef();
    EXPECT_EQ(UVAnimRegistryCount(), 1);
    EXPECT_EQ(UVAnimDictionaryCount(), 1);
    sky->Release();
    EXPECT_EQ(UVAnimRegistryCount(), 0);
    EXPECT_EQ(UVAnimDictionaryCount(), 0);
}

TEST_F(UVAnimations, AWorldsAnimationsPlayWhileItLivesAndGoWithIt)
{
    // One quad whose material shows f0, plays "wave" and is bound to a three-frame list entry.
    WorldDescription d;
    d.format = kGeometryPositions;
    GeometryDescription::Material material;
    // f0 is the first frame of the "flag" entry below, which is what lets the entry bind to this
    // material.
    material.texture = "f0";
    material.extension = WaveExtension();
    d.materials = {material};
    d.listEntries = {0};
    WorldDescription::Leaf leaf;
    leaf.positions = {0, 0, 5, 1, 0, 5, 0, 1, 5, 1, 1, 5};
    // Both triangles use material 0, so the UV animation and the animated texture act on one and
    // the same material.
    leaf.triangles = {{0, 2, 1, 0}, {1, 2, 3, 0}};
    d.leaves = {leaf};
    Declare("YARD_WW", "yard.bsp");
    WriteFile("yard.bsp", Str(WorldWriter::Write(d)));
    WriteFile("yard.uva", Str(UVAnimWriter::Dictionary({WaveAnimation()})));
    WatListDescription list;
    list.entries.push_back({false, "flag", 1, Frames100To300(1)});
    WriteFile("yard.wat", Str(WatWriter::WriteList(list)));
    HbDataManager::Create();
    HbDataManager::BeginContainer("YARD_WW");
    // Both keys go into one container, so it is built here directly; the helper above sets a
    // single key.
    HbDataManager::Current()->SetInteger("LOAD_UVA", 1);
    HbDataManager::Current()->SetInteger("LOAD_WAT", 1);
    HbDataManager::EndContainer();

    HbRoot* world = HbResourceManager::Instance()->GetResource("YARD_WW");
    ASSERT_NE(world, nullptr);
    world->AddRef();
    ASSERT_EQ(UVAnimRegistryCount(), 1);
    ASSERT_EQ(mSet->GetCount(), 1);
    // The world was loaded with the clock at 0, so 150 is the time into the animation. It lies
    // between 101 and 300, which is frame f1.
    HbGameClock::Instance()->mGameTime = 150;
    UVAnimUpdate(0.5f);
    mSet->Tick();
    Material* animated = UVAnimRegistryMaterial(0);
    ASSERT_NE(animated, nullptr);
    const Matrix* m = UVAnimMaterial::GetChannelMatrix(animated, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->pos.x, 0.5f);
    Material* flagged = mSet->Find("flag")->GetMaterial();
    ASSERT_NE(flagged->texture, nullptr);
    EXPECT_STREQ(flagged->texture->name, "f1");

    // The world goes (its group unloaded): what its load registered goes with it, and the next
    // frames read nothing of it.
    world->Release();
    // Releasing the world undoes both sides of its load: the UV registry and dictionary, and the
    // entry in the animated texture set.
    EXPECT_EQ(UVAnimRegistryCount(), 0);
    EXPECT_EQ(UVAnimDictionaryCount(), 0);
    EXPECT_EQ(mSet->GetCount(), 0);
    HbGameClock::Instance()->mGameTime = 300;
    UVAnimUpdate(0.5f);
    mSet->Tick();
}

TEST_F(UVAnimations, MutatedUvaFilesAreReadSafely)
{
    Declare("ROCK_WO", "rock.dff");
    Container("ROCK_WO", "LOAD_UVA", 1);
    UVAnimDescription wave;
    wave.name = "wave";
    wave.keys = {{0, 0, {1, 0, 0, 1, 0, 0}}, {0, 1, {1, 0, 0, 1, 1, 0.5f}}};
    // An unrelated chunk stands before the dictionary, so the reader has to step over it to find
    // the one it wants. The 16 bytes behind give a damaged size something to run into besides the
    // end of the file.
    std::string base = UvaBytes(false) + Str(UVAnimWriter::Dictionary({wave})) + std::string(16, '\x7f');
    std::mt19937 random(45);
    for (int32_t round = 0; round < 300; ++round)
    {
        std::string bytes = base;
        // As with the lists above, the bytes are changed before the file may be cut, so the size
        // is not 0 when the remainder is taken.
        for (int32_t c = 1 + int32_t(random() % 3); c > 0; --c)
            bytes[random() % bytes.size()] = char(random());
        if (random() % 5 == 0)
            bytes.resize(random() % bytes.size());
        WriteFile("rock.uva", bytes);
        // The file exists in each round, so the answer stays 1 however damaged it is. Nothing
        // attaches or abandons the result, so a dictionary may still be pending when the next
        // round loads; TearDown clears what is left.
        EXPECT_EQ(LoadUVAnimations("ROCK_WO"), 1);
    }
}

} // namespace
} // namespace renderertest
