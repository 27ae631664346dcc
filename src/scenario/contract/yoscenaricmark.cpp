// Scenario marks and paths.
#include "yoscenaricmark.h"

#include "hbchunkstream.h"
#include "hbresource.h"
#include "hbstream.h"

// Holds the data of marks and paths and reads and writes it on the database's stream. A path is
// read as a list of mark names; AddMark later binds the marks themselves, taking one reference for
// each, and ClearMarks gives those references back. YoStreamRemaining bounds the counts found in
// the data before anything is read by them.
HB_DEFINE_CLASS_DESC(YoScenaricMark, HbRoot);
HB_DEFINE_CLASS_DESC(YoScenaricPath, HbRoot);
HB_REGISTER_RESOURCE_TYPE(YoScenaricMark, "YOSCENARICMARK");
HB_REGISTER_RESOURCE_TYPE(YoScenaricPath, "YOSCENARICPATH");

int64_t YoStreamRemaining(HbMChunkStream* stream)
{
    const int64_t position = stream->Tell();
    int64_t end = stream->GetBuffer() ? stream->GetBuffer()->Size() : -1;
    const uint32_t limit = stream->GetLimit();
    // The nearer of the buffer's end and the chunk's limit counts: with 100 bytes, a limit of 60
    // and position 40, 20 remain. With neither known, end stays -1 and the result is 0.
    if (limit != kHbNoChunkLimit && (end < 0 || int64_t(limit) < end))
        end = int64_t(limit);
    if (position < 0 || end < position)
        return 0;
    return end - position;
}

YoScenaricMark::YoScenaricMark()
{
    mMatrix = {};
    mMatrix.right = {1.0f, 0.0f, 0.0f};
    mMatrix.up = {0.0f, 1.0f, 0.0f};
    mMatrix.at = {0.0f, 0.0f, 1.0f};
    mMatrix.pos = {0.0f, 0.0f, 0.0f};
    mMatrix.flags = 0x20003;
}

int YoScenaricMark::Load(HbStream*, const char*)
{
    return 1;
}

int32_t YoScenaricMark::ReadData(HbMChunkStream* stream)
{
    return HbReadCString(stream, mName) && HbReadMatrix(stream, mMatrix) ? 1 : 0;
}

void YoScenaricMark::ResetPlayState()
{
    mLockCount = 0;
    mHeld = 0;
}

YoScenaricPath::~YoScenaricPath()
{
    ClearMarks();
}

void YoScenaricPath::ClearMarks()
{
    // Only mMarks holds references. The kind lists repeat some of its pointers, so releasing
    // through them as well would release a mark twice.
    for (int32_t i = 0; i < mMarks.GetCount(); ++i)
        static_cast<YoScenaricMark*>(mMarks[i])->Release();
    for (HbPtrArray* list : {&mMarks, &mAlarmMarks, &mAmbushMarks, &mSearchMarks, &mRespawnMarks})
        list->RemoveAll();
}

int YoScenaricPath::Load(HbStream*, const char*)
{
    return 1;
}

int32_t YoScenaricPath::ReadData(HbMChunkStream* stream)
{
    mMarkNames.clear();
    if (!HbReadCString(stream, mName))
        return 0;
    HbChunkHeaderFields header;
    if (!stream->FindChunkHeader(kNamesChunk, 0, 1, &header))
        return 0;
    // Every name takes at least its zero byte: a larger count cannot be what the chunk holds.
    int32_t ok = int64_t(header.value) <= YoStreamRemaining(stream) ? 1 : 0;
    for (uint32_t i = 0; ok && i < header.value; ++i)
    {
        std::string name;
        ok = HbReadCString(stream, name);
        if (ok)
            mMarkNames.push_back(std::move(name));
    }
    // The chunk is left even when a name was cut short, so the caller's reading does not stay
    // inside it.
    stream->LeaveChunk();
    return ok;
}

void YoScenaricPath::AddMark(YoScenaricMark* mark)
{
    // The reference is taken only once the mark is in mMarks, since ClearMarks releases exactly
    // what that list holds. A mark bound twice is listed and referenced twice.
    if (!mark || mMarks.Add(mark) < 0)
        return;
    mark->AddRef();
    switch (mark->GetKind())
    {
    case YoScenaricMark::kAlarmKind:
        mAlarmMarks.Add(mark);
        break;
    case YoScenaricMark::kAmbushKind:
        mAmbushMarks.Add(mark);
        break;
    case YoScenaricMark::kSearchKind:
        mSearchMarks.Add(mark);
        break;
    case YoScenaricMark::kRespawnKind:
        mRespawnMarks.Add(mark);
        break;
    default:
        break;
    }
}

int32_t YoScenaricMark::Write(HbStream* stream) const
{
    return HbWriteCStringToStream(stream, "_YOSCENARICMARK") && HbWriteCStringToStream(stream, mName.c_str()) &&
                   HbWriteMatrix(stream, mMatrix)
               ? 1
               : 0;
}

int32_t YoScenaricPath::Write(HbMChunkStream* stream) const
{
    int32_t ok = stream->BeginChunk(kNamesChunk, 0, 1, 1) != 0;
    for (int32_t i = 0; ok && i < mMarks.GetCount(); ++i)
        ok = HbWriteCStringToStream(stream, "_YOSCENARICPATH") &&
             static_cast<const YoScenaricMark*>(mMarks[i])->Write(stream);
    stream->EndChunk();
    return ok;
}
