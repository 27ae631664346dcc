// The scenario database's maps and lookups.
#include "yoscenaricdatabase.h"

#include "hbchunkstream.h"
#include "hbcommand.h"
#include "hbresource.h"
#include "yoscenaricmark.h"

// Keeps a level's marks and paths in two maps by name, each entry holding one reference on its
// object. Read walks the outer chunk and its two sections, and ReadSection makes each object
// through the resource manager, lets it read its own data and stores it with Replace. AddMark and
// AddPath go through Store instead, which refuses a taken name. FindMark shares a one-entry cache
// with Replace, which has to clear it when the cached mark is replaced. StartEntry puts the marks'
// play state back once per entry.
HB_DEFINE_CLASS_DESC(YoScenaricDataBase, HbRoot);
HB_REGISTER_RESOURCE_TYPE(YoScenaricDataBase, "YDB");

namespace
{
void ReleaseAll(StringHashMap& map)
{
    HbPosition position = map.GetStartPosition();
    std::string key;
    void* value = nullptr;
    while (map.GetNextAssoc(position, key, value))
        static_cast<HbRoot*>(value)->Release();
    // The map holds bare pointers, so its entries are dropped after the loop has given back their
    // references.
    map.RemoveAll();
}

int32_t Store(StringHashMap& map, const std::string& name, HbRoot* object)
{
    // The name is looked up before FindOrInsert, which would otherwise hand back the slot of the
    // object already stored there and let it be overwritten without a release.
    if (!object || map.Find(name))
        return 0;
    void** slot = map.FindOrInsert(name);
    if (!slot)
        return 0;
    *slot = object;
    object->AddRef();
    return 1;
}
} // namespace

YoScenaricDataBase::~YoScenaricDataBase()
{
    ReleaseAll(mMarks);
    ReleaseAll(mPaths);
}

int32_t YoScenaricDataBase::AddMark(YoScenaricMark* mark)
{
    return mark ? Store(mMarks, mark->mName, mark) : 0;
}

int32_t YoScenaricDataBase::AddPath(YoScenaricPath* path)
{
    return path ? Store(mPaths, path->mName, path) : 0;
}

YoScenaricMark* YoScenaricDataBase::FindMark(const char* name)
{
    if (!name)
        return nullptr;
    // A failed lookup leaves mLastMark null, so a missing name is searched again each time and is
    // found once a mark of that name is added.
    if (mLastMark && mLastName == name)
        return mLastMark;
    ++mMarkLookups;
    mLastMark = static_cast<YoScenaricMark*>(mMarks.Lookup(name));
    mLastName = name;
    return mLastMark;
}

void YoScenaricDataBase::StartEntry(uint64_t entry)
{
    // mStarted tells "never started" from entry 0, which mEntry also holds at first. A second call
    // with the same number changes nothing, so locks and holds made during the entry survive.
    if (mStarted && mEntry == entry)
        return;
    mStarted = true;
    mEntry = entry;
    HbPosition position = mMarks.GetStartPosition();
    std::string key;
    void* value = nullptr;
    while (mMarks.GetNextAssoc(position, key, value))
        static_cast<YoScenaricMark*>(value)->ResetPlayState();
    // The marks are back to their read state, so the difficulty may be fitted to them again.
    mDifficultyApplied = 0;
}

void YoScenaricDataBase::UnbindPaths()
{
    HbPosition position = mPaths.GetStartPosition();
    std::string key;
    void* value = nullptr;
    while (mPaths.GetNextAssoc(position, key, value))
        static_cast<YoScenaricPath*>(value)->ClearMarks();
}

YoScenaricPath* YoScenaricDataBase::FindPath(const char* name) const
{
    return name ? static_cast<YoScenaricPath*>(mPaths.Lookup(name)) : nullptr;
}

// ---- Reading the "YDB" layout -------------------------------------------------------------------

int YoScenaricDataBase::Load(HbStream* stream, const char*)
{
    auto* chunks = dynamic_cast<HbMChunkStream*>(stream);
    return chunks ? Read(chunks) : 0;
}

int32_t YoScenaricDataBase::Read(HbMChunkStream* stream)
{
    HbChunkHeaderFields header;
    if (!stream->FindChunkHeader(kChunkId, 0, 0, &header))
        return 0;
    // A chunk that claims more than the data holds was cut short.
    int32_t ok = int64_t(header.size) <= YoStreamRemaining(stream) ? 1 : 0;
    for (uint32_t section : {kMarkSection, kPathSection})
    {
        // A missing section is no error: its map just gains nothing. A cut short outer chunk skips
        // both sections and yields 0.
        if (!ok || !stream->FindChunkHeader(kChunkId, section, 0, &header))
            continue;
        // Every entry takes at least its identifier's zero byte.
        const int64_t remaining = YoStreamRemaining(stream);
        // Both the size and the entry count are checked before any entry is read. With 10 bytes
        // remaining, a count of 12 is refused, since 12 entries need at least 12 bytes.
        ok = int64_t(header.size) <= remaining && int64_t(header.value) <= remaining
                 ? ReadSection(stream, section, header.value)
                 : 0;
        // A section counting no entries is left too, so the next one is searched after it.
        stream->LeaveChunk();
        if (!ok)
        {
            HbCommandDebugOutput("Scenario data: a section of the database is cut short\n");
            break;
        }
    }
    stream->LeaveChunk();
    return ok;
}

int32_t YoScenaricDataBase::ReadSection(HbMChunkStream* stream, uint32_t section, uint32_t count)
{
    HbResourceManager* resources = HbResourceManager::Instance();
    const HbClassDesc* expected = section == kMarkSection ? &YoScenaricMark::sClassDesc : &YoScenaricPath::sClassDesc;
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string identifier;
        if (!HbReadCString(stream, identifier))
            return 0;
        // Only a factory name: any other identifier would load a resource (even this file)
        // from disk. Held while read, so that a wrong object (a shared kind made for this
        // entry alone) goes with the last reference, and a stored one keeps the map's.
        const bool factory = identifier.size() >= 2 && identifier[0] == '_';
        HbRoot* object = factory && resources ? resources->AcquireResource(identifier.c_str()) : nullptr;
        if (!object || !HbClassDesc::IsKindOf(object, expected))
        {
            // Entries carry no length: the rest of the section cannot be found again.
            HbCommandDebugOutput(("Scenario data: " + identifier + " makes no object of its section\n").c_str());
            if (object)
                object->Release();
            // This ends the section but is no failure: entries stored so far stay, and Read goes
            // on with the next section. Data cut short returns 0 instead, which stops Read.
            return 1;
        }
        auto* path = HbCastTo<YoScenaricPath>(object);
        auto* mark = HbCastTo<YoScenaricMark>(object);
        if (!(path ? path->ReadData(stream) : mark->ReadData(stream)))
        {
            object->Release();
            return 0;
        }
        // An object that is not ready is dropped, but its data has been read, so the stream stands
        // at the next entry.
        if (object->GetStatus() == kHbStatusReady)
            Replace(path ? mPaths : mMarks, path ? path->mName : mark->mName, object);
        object->Release();
    }
    return 1;
}

int32_t YoScenaricDataBase::Replace(StringHashMap& map, const std::string& name, HbRoot* object)
{
    void** slot = map.FindOrInsert(name);
    if (!slot)
        return 0;
    auto* old = static_cast<HbRoot*>(*slot);
    // Storing the same object again must not add a second reference, because the map gives back
    // only one per entry.
    if (old == object)
        return 1;
    object->AddRef();
    *slot = object;
    if (old)
    {
        // The cache must not keep a mark that is about to go.
        if (old == mLastMark)
            mLastMark = nullptr;
        old->Release();
    }
    return 1;
}

// ---- The dump ---------------------------------------------------------------------------------------

int YoScenaricDataBase::WriteChunks(HbMChunkStream* stream)
{
    int ok = stream->BeginChunk(kChunkId, 0, 0, 1) != 0;
    for (uint32_t section : {kMarkSection, kPathSection})
    {
        const bool marks = section == kMarkSection;
        // BeginChunk stands before "&& ok" so that it runs even after a failure, which keeps it
        // paired with the EndChunk below.
        ok = stream->BeginChunk(kChunkId, section, 0, 1) != 0 && ok;
        const StringHashMap& map = marks ? mMarks : mPaths;
        HbPosition position = map.GetStartPosition();
        std::string key;
        void* value = nullptr;
        while (ok && map.GetNextAssoc(position, key, value))
        {
            ok = HbWriteCStringToStream(stream, marks ? "_TSMARK" : "_TSPATH");
            ok = ok && (marks ? static_cast<YoScenaricMark*>(value)->Write(stream)
                              : static_cast<YoScenaricPath*>(value)->Write(stream));
        }
        stream->EndChunk();
    }
    stream->EndChunk();
    return ok;
}
