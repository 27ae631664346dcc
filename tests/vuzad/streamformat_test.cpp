// Tests of the stream forms of matrices, cameras and frame lists (camera and frame-list
// fixtures come from the project's writers), and a sweep of damaged texture, camera and
// frame-list chunks that must be refused or read, never crash.
#include "camera.h"
#include "camerawriter.h"
#include "error.h"
#include "frame.h"
#include "framelist.h"
#include "framelistwriter.h"
#include "matrix.h"
#include "streamfixture.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace streamformat_test
{
namespace
{

namespace
{

// Taking the error also clears it: a later call with nothing newly reported gets 0x80000000. Tests
// call it once before the step they check, so that an old error can't be mistaken for a new one.
int32_t TakeError()
{
    Error e;
    Error::Get(&e);
    return e.code;
}

// Overwrites four bytes in the host's byte order. There is no bounds check, so at + 4 must not
// pass the end of bytes. The copy works at unaligned offsets too.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Every test runs on a started engine. The base tear-down shuts it down and fails on any engine
// block still live, so a test must destroy each object it makes or reads unless a dictionary owns
// it.
class StreamFormats : public EngineFixture
{
protected:
    void SetUp() override
    {
        // The base must go first: it shuts down any earlier engine, resets the recorded state and
        // installs the driver that StartEngine then opens.
        EngineFixture::SetUp();
        StartEngine();
    }

    /// A memory stream over bytes, standing inside the chunk of the type (the caller closes).
    static Stream* Inside(std::vector<uint8_t>& bytes, uint32_t type)
    {
        Stream* stream = OpenReader(bytes);
        // A fatal ASSERT only compiles in functions returning void, so the helpers that return a
        // value use EXPECT and carry on after a failure.
        EXPECT_TRUE(Stream::FindChunk(stream, type, nullptr, nullptr));
        return stream;
    }

    // The result of write is only tested for truth, so a writer may return a pointer or a number.
    // Closing the stream is what yields the bytes.
    template <typename WriteFn> static std::vector<uint8_t> Written(WriteFn write)
    {
        Stream* stream = Stream::Open(kStreamMemory, kStreamWrite, nullptr);
        EXPECT_TRUE(write(stream));
        return CloseWriter(stream);
    }

    /// Three frames: a root at (1, 2, 3), a child rotated 90 degrees about z, and a scaled one.
    static FrameList MakeHierarchy()
    {
        Frame* root = Frame::Create();
        Frame* rotated = Frame::Create();
        Frame* scaled = Frame::Create();
        Vector position = {1, 2, 3}, axis = {0, 0, 1}, scale = {2, 2, 2};
        Frame::Translate(root, &position, kCombineReplace);
        Frame::Rotate(rotated, &axis, 90.0f, kCombineReplace);
        Frame::Scale(scaled, &scale, kCombineReplace);
        // The scaled frame is added first, yet the collected list runs root, rotated, scaled. The
        // tests rely on that order when they look at frames[1] and frames[2].
        Frame::AddChild(root, scaled);
        Frame::AddChild(root, rotated);
        FrameList list{};
        EXPECT_NE(FrameListWriter::Collect(root, &list), nullptr);
        return list;
    }

    // Works for a list whose first entry is the root of all the others, as MakeHierarchy builds
    // it. A list with several roots needs each of them destroyed, as the damage sweep does.
    static void DestroyList(FrameList& list)
    {
        // An empty list has no frames[0] to follow. The frames go before Deinit, because the root
        // is reached through the list's array.
        if (list.numFrames)
            Frame::DestroyHierarchy(list.frames[0]);
        FrameList::Deinit(&list);
    }
};

// ---- Matrices ---------------------------------------------------------------------------

TEST_F(StreamFormats, MatricesRoundTripAndStoreOnlyTheOrthonormalFlags)
{
    Matrix identity = {{1, 0, 0}, 0x20003, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
    std::vector<uint8_t> bytes = Written([&](Stream* s) { return Matrix::StreamWrite(&identity, s); });
    // 12 bytes of chunk header, 12 of struct header and a 52-byte body: twelve floats and one
    // flags word.
    ASSERT_EQ(bytes.size(), 76u);
    // The flags word follows the twelve floats, at 12 + 12 + 48 = 72. Of 0x20003 only the low 3 is
    // kept.
    EXPECT_EQ(bytes[72], 3) << "the identity flag is not stored";

    Matrix general = {{1, 2, 3}, 0, {4, 5, 6}, 0, {7, 8, 9.5f}, 0, {-1, -2, -3}, 0};
    bytes = Written([&](Stream* s) { return Matrix::StreamWrite(&general, s); });
    Stream* stream = Inside(bytes, kChunkMatrix);
    Matrix* read = Matrix::StreamRead(stream, nullptr);
    Stream::Close(stream, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flags, 0u);
    // Twelve bytes cover the three floats alone; the word after each vector is not part of what
    // must match.
    EXPECT_EQ(std::memcmp(&read->at, &general.at, 12), 0);
    EXPECT_EQ(std::memcmp(&read->pos, &general.pos, 12), 0);
    // Writing the matrix just read must give the same bytes, which also covers the rows not
    // compared above.
    EXPECT_EQ(Written([&](Stream* s) { return Matrix::StreamWrite(read, s); }), bytes);
    Matrix::Destroy(read);
}

TEST_F(StreamFormats, MatrixBodiesOfTheWrongSizeAreRefused)
{
    // The accepted body is 52 bytes, so these are one word short, one word long and empty.
    for (uint32_t size : {48u, 56u, 0u})
    {
        ChunkBuilder chunk;
        chunk.Header(kChunkMatrix, 12 + size).Header(kChunkStruct, size);
        // Each word is 1.0f, so a 48- or 56-byte body copied into the target would change the 0
        // that is checked in pos.x below.
        for (uint32_t i = 0; i < size / 4; ++i)
            chunk.U32(0x3F800000);
        Matrix target = {};
        Stream* stream = Inside(chunk.bytes, kChunkMatrix);
        TakeError();
        EXPECT_EQ(Matrix::StreamRead(stream, &target), nullptr) << size;
        EXPECT_EQ(TakeError(), int32_t(0x8000001Au)) << size;
        EXPECT_EQ(target.pos.x, 0.0f) << "the caller's matrix is untouched";
        Stream::Close(stream, nullptr);
    }
    ChunkBuilder old;
    // The body size of 52 is the right one here, so it is the header's third value that causes the
    // refusal, under a different code from a wrong size. No body bytes follow the header.
    old.Header(kChunkMatrix, 64).Header(kChunkStruct, 52, 0x33000);
    Stream* stream = Inside(old.bytes, kChunkMatrix);
    EXPECT_EQ(Matrix::StreamRead(stream, nullptr), nullptr);
    EXPECT_EQ(TakeError(), int32_t(0x80000004u));
    Stream::Close(stream, nullptr);
}

// ---- Cameras ----------------------------------------------------------------------------

TEST_F(StreamFormats, CamerasComeBackWithTheirSettings)
{
    Camera* camera = Camera::Create();
    Vector2 window = {0.75f, 0.5f}, offset = {0.1f, -0.2f};
    Camera::SetViewWindow(camera, &window);
    Camera::SetViewOffset(camera, &offset);
    Camera::SetNearClipPlane(camera, 0.5f);
    Camera::SetFarClipPlane(camera, 300.0f);
    camera->fogPlane = 120.0f;
    Camera::SetProjection(camera, kCameraParallel);
    std::vector<uint8_t> bytes = Written([&](Stream* s) { return CameraWriter::Write(camera, s); });
    // GetSize leaves out the chunk's own 12-byte header, hence the addition.
    ASSERT_EQ(bytes.size(), 12u + CameraWriter::GetSize(camera));
    Camera::Destroy(camera);

    Stream* stream = Inside(bytes, kChunkCamera);
    Camera* read = Camera::StreamRead(stream);
    // The reader must stop exactly at the end of the chunk, or whatever follows it in a stream
    // would be misread.
    EXPECT_EQ(stream->memory.position, bytes.size());
    Stream::Close(stream, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->viewWindow.x, 0.75f);
    // The reciprocal has to agree with the window that was read: 1 / 0.5 = 2.
    EXPECT_EQ(read->recipViewWindow.y, 2.0f);
    EXPECT_EQ(read->viewOffset.y, -0.2f);
    EXPECT_EQ(read->nearPlane, 0.5f);
    EXPECT_EQ(read->farPlane, 300.0f);
    EXPECT_EQ(read->fogPlane, 120.0f);
    EXPECT_EQ(read->projection, kCameraParallel);
    Camera::Destroy(read);

    // An invalid projection keeps the default and is reported; the camera still reads.
    Put32(bytes, 12 + 12 + 28, 7);
    stream = Inside(bytes, kChunkCamera);
    // Empties the pending error so that the code checked below can only come from this read.
    TakeError();
    read = Camera::StreamRead(stream);
    Stream::Close(stream, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->projection, kCameraPerspective);
    EXPECT_EQ(TakeError(), int32_t(0x80000003u));
    Camera::Destroy(read);
}

// ---- Frame lists --------------------------------------------------------------------------

TEST_F(StreamFormats, FrameListsRebuildTheHierarchyAndClassifyRows)
{
    FrameList source = MakeHierarchy();
    ASSERT_EQ(source.numFrames, 3);
    std::vector<uint8_t> bytes = Written([&](Stream* s) { return FrameListWriter::Write(&source, s); });
    ASSERT_EQ(bytes.size(), 12u + FrameListWriter::GetSize(&source));
    DestroyList(source);

    // Parent indices -1, 0, 0; the reserved word is written 0.
    for (size_t i = 0; i < 3; ++i)
    {
        // The records start at 28, after two 12-byte headers and the 4-byte count. Each takes 56
        // bytes, with the parent index at 48 and the reserved word at 52. For i = 2 the parent is
        // at 28 + 112 + 48 = 188.
        int32_t parent;
        std::memcpy(&parent, bytes.data() + 28 + 56 * i + 48, 4);
        EXPECT_EQ(parent, i == 0 ? -1 : 0);
        EXPECT_EQ(bytes[28 + 56 * i + 52], 0);
    }
    // The reader ignores the reserved word, whatever it holds.
    for (uint32_t reserved : {0u, 0xFFFFFFFFu})
    {
        // Puts the same value into all three records, so each pass reads a chunk that differs from
        // the last only in its reserved words.
        for (size_t i = 0; i < 3; ++i)
            Put32(bytes, 28 + 56 * i + 52, reserved);
        Stream* stream = Inside(bytes, kChunkFrameList);
        FrameList list{};
        // Success is reported by returning the caller's own list, so the pointer is compared and
        // not just tested for null.
        ASSERT_EQ(FrameList::StreamRead(stream, &list), &list);
        EXPECT_EQ(stream->memory.position, bytes.size());
        Stream::Close(stream, nullptr);
        ASSERT_EQ(list.numFrames, 3);
        Frame* root = list.frames[0];
        EXPECT_EQ(root->parent, nullptr);
        EXPECT_EQ(Frame::CountHierarchy(root), 3);
        EXPECT_EQ(list.frames[1]->parent, root);
        EXPECT_EQ(list.frames[2]->parent, root);
        // The flags come out the same whether the reserved words hold 0 or all ones, so they must
        // be worked out from the rows. A pure translation leaves unit rows at right angles, which
        // gives 3.
        EXPECT_EQ(root->modelling.flags, 3u);
        EXPECT_EQ(root->modelling.pos.z, 3.0f);
        EXPECT_EQ(list.frames[1]->modelling.flags, 3u) << "a rotation";
        // Rows scaled by 2 are still at right angles but no longer of unit length, so neither flag
        // may be set.
        EXPECT_EQ(list.frames[2]->modelling.flags, 0u) << "scaled";
        EXPECT_NE(Frame::IsDirty(root), 0) << "marked for update";
        DestroyList(list);
    }
}

TEST_F(StreamFormats, MalformedFrameListsAreRefusedWithNothingLeft)
{
    FrameList source = MakeHierarchy();
    std::vector<uint8_t> good = Written([&](Stream* s) { return FrameListWriter::Write(&source, s); });
    DestroyList(source);
    // One word changed in a valid chunk: at is its byte offset from the start of the chunk. 16 is
    // the struct header's size, 24 the frame count and 28 + 56 * i + 48 the parent of frame i. A
    // parent must be -1 or an index lower than the frame's own. A count of 4 needs 4 + 224 bytes
    // where the body has 172, and the huge count times 56 no longer fits in 32 bits.
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"negative count", 24, 0xFFFFFFFF},
        {"count past the body", 24, 4},
        {"huge count", 24, 0x10000000},
        {"parent of its own index", 28 + 56 + 48, 1},
        {"parent later in the list", 28 + 48, 2},
        {"parent below -1", 28 + 56 * 2 + 48, 0xFFFFFFFE},
        {"struct size off by one", 16, 4 + 56 * 3 + 1},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a fresh copy, so the damage does not add up.
        std::vector<uint8_t> bytes = good;
        Put32(bytes, c.at, c.value);
        Stream* stream = Inside(bytes, kChunkFrameList);
        FrameList list{};
        EXPECT_EQ(FrameList::StreamRead(stream, &list), nullptr) << c.what;
        // A refused read must not leave the caller a pointer to an array that is already released.
        EXPECT_EQ(list.frames, nullptr) << c.what;
        Stream::Close(stream, nullptr);
    }
    // A count that the header's size agrees with but the bytes do not back allocates
    // only for the records that arrive.
    std::vector<uint8_t> unbacked = good;
    // The body size is made to match the count of 0x1000000, so a check of one against the other
    // passes although only three records are present.
    Put32(unbacked, 16, 4 + 56 * 0x1000000);
    Put32(unbacked, 24, 0x1000000);
    size_t largest = 0;
    // The refusal hook serves as a probe here: it notes the largest request and answers false, so
    // every allocation still goes ahead.
    TestMemory::refuse = [&](size_t size, uint32_t)
    {
        largest = std::max(largest, size);
        return false;
    };
    Stream* unbackedStream = Inside(unbacked, kChunkFrameList);
    FrameList unbackedList{};
    EXPECT_EQ(FrameList::StreamRead(unbackedStream, &unbackedList), nullptr);
    Stream::Close(unbackedStream, nullptr);
    // The hook holds a reference to the local variable largest, so it is removed before that
    // variable goes out of scope.
    TestMemory::refuse = nullptr;
    EXPECT_LT(largest, 64u * 1024) << "no allocation sized by the count (128 MB)";

    // A cut extension chunk fails after every frame was made: all of them go again.
    std::vector<uint8_t> cut(good.begin(), good.end() - 12);
    Stream* stream = Inside(cut, kChunkFrameList);
    FrameList list{};
    EXPECT_EQ(FrameList::StreamRead(stream, &list), nullptr);
    Stream::Close(stream, nullptr);
    // The fixture's tear-down finds any frame or array left behind.
}

// ---- Damaged chunks --------------------------------------------------------------------------

// Damaged copies of each chunk, read from memory: every read succeeds or fails, never
// reads or writes out of bounds (the sanitizer build checks), and leaves nothing behind.
TEST_F(StreamFormats, MutatedChunksAreRefusedOrRead)
{
    // The texture stays in the current dictionary for the whole sweep. A chunk whose name survives
    // the damage finds it there and takes a reference, which the sweep must give back. The
    // dictionary owns it, so the test does not destroy it.
    Texture* texture = Texture::Create(nullptr);
    Texture::SetName(texture, "cobble");
    TextureDictionary::AddTexture(TextureDictionary::GetCurrent(), texture);
    Camera* camera = Camera::Create();
    FrameList hierarchy = MakeHierarchy();
    struct Subject
    {
        uint32_t type;
        std::vector<uint8_t> bytes;
    } subjects[] = {
        {kChunkTexture, Written([&](Stream* s) { return Texture::StreamWrite(texture, s); })},
        {kChunkCamera, Written([&](Stream* s) { return CameraWriter::Write(camera, s); })},
        {kChunkFrameList, Written([&](Stream* s) { return FrameListWriter::Write(&hierarchy, s); })},
    };
    Camera::Destroy(camera);
    DestroyList(hierarchy);

    // Values at the edges of the size and count arithmetic: the 12-byte header, the 56-byte frame
    // record with its neighbours on both sides, and the signed and unsigned limits. 0xFFFFFFF4 is
    // -12, so adding a header's length to it wraps to 0.
    const uint32_t hostile[] = {0, 1, 3, 4, 12, 55, 56, 57, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF4};
    // A fixed seed makes the damage the same on each run, so a failing round can be repeated.
    std::mt19937 rng(143);
    int read = 0, refused = 0;
    for (Subject& subject : subjects)
    {
        for (int round = 0; round < 1500; ++round)
        {
            std::vector<uint8_t> bytes = subject.bytes;
            // Each kind of damage gets 500 of the 1500 rounds. All three leave the first 12 bytes
            // alone, because Inside has to find the chunk before its reader can be tried.
            switch (round % 3)
            {
            case 0:
                // Cuts the chunk to between 12 bytes and one less than its full length.
                bytes.resize(12 + rng() % (bytes.size() - 12));
                break;
            case 1:
                // Replaces one to four bytes; the same position may be drawn twice.
                for (uint32_t n = 1 + rng() % 4; n > 0; --n)
                    bytes[12 + rng() % (bytes.size() - 12)] = uint8_t(rng());
                break;
            default:
                // Picks an aligned word from index 3 on, which is byte 12, the start of the first
                // inner header.
                Put32(bytes, (3 + rng() % (bytes.size() / 4 - 3)) * 4, hostile[rng() % std::size(hostile)]);
                break;
            }
            Stream* stream = Inside(bytes, subject.type);
            bool ok = false;
            if (subject.type == kChunkTexture)
            {
                if (Texture* t = Texture::StreamRead(stream))
                {
                    ok = true;
                    // The search covers the whole array: a damaged name may be odd, but it must
                    // end inside its buffer.
                    ASSERT_NE(std::memchr(t->name, 0, sizeof t->name), nullptr);
                    Texture::Destroy(t);
                }
            }
            else if (subject.type == kChunkCamera)
            {
                if (Camera* c = Camera::StreamRead(stream))
                {
                    ok = true;
                    Camera::Destroy(c);
                }
            }
            else
            {
                FrameList list{};
                if (FrameList::StreamRead(stream, &list))
                {
                    ok = true;
                    // Each frame needs a 56-byte record, so a list longer than the bytes allow
                    // would hold frames that were never in the chunk.
                    ASSERT_LE(size_t(list.numFrames) * 56, bytes.size());
                    // Damage can turn a child's parent into -1, so there may be several roots.
                    // They are gathered before any is destroyed, because looking at parent
                    // afterwards would touch frames that went with an earlier root.
                    std::vector<Frame*> roots;
                    for (int32_t i = 0; i < list.numFrames; ++i)
                        if (!list.frames[i]->parent)
                            roots.push_back(list.frames[i]);
                    for (Frame* root : roots)
                        Frame::DestroyHierarchy(root);
                    FrameList::Deinit(&list);
                }
            }
            Stream::Close(stream, nullptr);
            (ok ? read : refused) += 1;
        }
    }
    TakeError();
    // Both outcomes must occur, or the sweep would no longer be testing one of the two paths.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(texture->refCount, 1) << "every reference a read handed out was given back";
}

} // namespace

} // namespace
} // namespace streamformat_test
