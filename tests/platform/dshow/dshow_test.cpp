// Tests of our DirectShow layer over a clip the test encodes: the connection to the
// "Video Renderer" filter, frames on the graph clock from the decode thread, completion,
// the position, refused media types and the failures a caller must see.
#include "dshowtesthooks.h"
#include "win32testhooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Encodes small clips with known colours, plays them through a filter graph and checks what
// reaches a recording renderer. The DShowLayer fixture builds the graph and adds the renderer; a
// test connects them with RenderFile, starts with Pause or Run, and advances the scripted
// performance counter to make later frames due. Samples arrive on another thread, so the renderer
// stores copies under a lock and tests call WaitFrames before they read one. The last test stands
// outside the fixture and runs this binary again to see when the decoder libraries are mapped.
constexpr uint32_t kColours[5] = {0x2040C0, 0xC04020, 0x20C040, 0x808010, 0x108080};
// Differs from all of kColours. As it marks only the top left pixel, rows stored in the wrong
// order show up at once.
constexpr uint32_t kMarker = 0xF010E0;

uint32_t ClipPixel(int frame, int x, int y)
{
    // Neighbouring frames differ in colour, so a repeated or skipped frame is noticed. The
    // remainder keeps the index in range: frame 7 would use kColours[2].
    return x == 0 && y == 0 ? kMarker : kColours[frame % 5];
}

/// Records every sample it is handed; CheckMediaType answers what the test asks.
class RecordingRenderer : public CBaseVideoRenderer
{
public:
    // Counts the renderers alive, so a test can tell that dropping the last reference really
    // destroyed one.
    static inline int sLive = 0;

    RecordingRenderer() : CBaseVideoRenderer(kClassId, "recorder", nullptr, nullptr) { ++sLive; }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // Any other format or major type is refused whatever mAccept says; mAccept only decides
        // about RGB24 video.
        if (!(*type->FormatType() == FORMAT_VideoInfo) || !(*type->Type() == MEDIATYPE_Video))
            return E_FAIL;
        return *type->Subtype() == MEDIASUBTYPE_RGB24 && mAccept ? S_OK : E_FAIL;
    }
    HRESULT SetMediaType(const CMediaType* type) override
    {
        // The cast relies on CheckMediaType having insisted on FORMAT_VideoInfo. The header is
        // copied, so tests can read it without keeping the media type.
        mHeader = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format())->bmiHeader;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        // A renderer that draws under a lock of its caller's, as the game's video frame lock.
        std::unique_lock<std::mutex> gate;
        // The gate is taken before mLock. A delivery stuck here therefore does not block
        // WaitFrames or Frame, which need only mLock.
        if (mGate)
            gate = std::unique_lock<std::mutex>(*mGate);
        BYTE* bytes = nullptr;
        sample->GetPointer(&bytes);
        std::lock_guard<std::mutex> guard(mLock);
        // The bytes are copied so that they stay readable after this call. Frame and thread id are
        // added under one lock, so index n means the same delivery in both vectors.
        mFrames.emplace_back(bytes, bytes + sample->GetActualDataLength());
        mThreads.push_back(std::this_thread::get_id());
        mArrived.notify_all();
        return S_OK;
    }

    /// Waits (at most five seconds) until count frames arrived; the number there is.
    size_t WaitFrames(size_t count)
    {
        std::unique_lock<std::mutex> hold(mLock);
        // The condition is checked before sleeping, so frames that came earlier are not missed. A
        // timeout shows as a smaller count and a surplus frame as a larger one, which is why tests
        // compare the result.
        mArrived.wait_for(hold, std::chrono::seconds(5), [&] { return mFrames.size() >= count; });
        return mFrames.size();
    }
    std::vector<uint8_t> Frame(size_t n)
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Returns a copy, since the vector may grow on the decode thread as soon as the lock is
        // gone. An index without a frame throws.
        return mFrames.at(n);
    }
    std::thread::id Thread(size_t n)
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mThreads.at(n);
    }

    bool mAccept = true;
    // Null means no gate. The mutex belongs to the test and must outlive every delivery that may
    // lock it.
    std::mutex* mGate = nullptr;
    BITMAPINFOHEADER mHeader{};

private:
    // Private, so a test cannot delete a renderer directly; it goes away through its reference
    // count.
    ~RecordingRenderer() override { --sLive; }

    static constexpr GUID kClassId = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    std::mutex mLock;
    std::condition_variable mArrived;
    std::vector<std::vector<uint8_t>> mFrames;
    std::vector<std::thread::id> mThreads;
};

/// The pixel (x, y from the top) of a 24-bit frame as 0xRRGGBB.
uint32_t PixelAt(const std::vector<uint8_t>& rows, int width, int height, bool bottomUp, int x, int y)
{
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16, while
    // width 8 needs 24 and stays at 24.
    int pitch = (3 * width + 3) & ~3;
    // In a bottom-up frame the top row is stored last: with height 6, y 0 is row 5.
    int row = bottomUp ? height - 1 - y : y;
    const uint8_t* p = rows.data() + size_t(row) * size_t(pitch) + 3 * size_t(x);
    // The bytes lie in the order blue, green, red.
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class DShowLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dshowtest::Reset();
        // From here the clock moves only when a test advances the counter, so no frame falls due
        // by real time.
        Win32TestSetPerformanceCounter(0);
        // The process id keeps test processes that run side by side out of each other's directory.
        mDir = std::filesystem::temp_directory_path() / ("dshow_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(mDir);
        mClip = (mDir / "Clip.mkv").string();
        // Five frames at ten a second: they are due at 0, 0.1, 0.2, 0.3 and 0.4 s, and the clip
        // lasts 0.5 s.
        ASSERT_TRUE(dshowtest::WriteClip(mClip, 8, 6, 5, 10, ClipPixel));
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&mGraph)),
                  S_OK);
        // Each QueryInterface adds a reference to the graph, so all three pointers must be
        // released before the graph can go.
        ASSERT_EQ(mGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mControl)), S_OK);
        ASSERT_EQ(mGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&mEvents)), S_OK);
        ASSERT_EQ(mGraph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&mPosition)), S_OK);
        // mRenderer is only borrowed: the test never releases it, and it must not be used once the
        // graph has let go of the filter.
        mRenderer = new RecordingRenderer();
        ASSERT_EQ(mGraph->AddFilter(mRenderer, u"Video Renderer"), S_OK);
    }

    void TearDown() override
    {
        // Playback is stopped before the references go, so that the graph is not taken down in the
        // middle of a clip.
        if (mControl)
            mControl->Stop();
        // A pointer is still null when an ASSERT ended SetUp early, hence the check in the loop.
        for (IUnknown* object : {static_cast<IUnknown*>(mPosition), static_cast<IUnknown*>(mEvents),
                                 static_cast<IUnknown*>(mControl), static_cast<IUnknown*>(mGraph)})
            if (object)
                object->Release();
        CoUninitialize();
        EXPECT_EQ(dshowtest::LiveGraphs(), 0) << "the last Release destroys the graph";
        EXPECT_EQ(RecordingRenderer::sLive, 0) << "and its filters with it";
        Win32TestUseRealPerformanceCounter();
        dshowtest::Reset();
        std::filesystem::remove_all(mDir);
    }

    // Widens byte by byte, so it holds for paths in plain ASCII.
    std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

    std::filesystem::path mDir;
    std::string mClip;
    IGraphBuilder* mGraph = nullptr;
    IMediaControl* mControl = nullptr;
    IMediaEventEx* mEvents = nullptr;
    IMediaPosition* mPosition = nullptr;
    RecordingRenderer* mRenderer = nullptr;
};

TEST_F(DShowLayer, PauseDeliversTheFirstFrameAndTheClockDeliversTheRestThenCompletion)
{
    dshowtest::EnableCallLog(true);
    ASSERT_EQ(mGraph->RenderFile(Wide(mClip).c_str(), nullptr), S_OK);
    EXPECT_EQ(dshowtest::CountCalls("CheckMediaType"), 1u);
    EXPECT_EQ(dshowtest::CountCalls("SetMediaType"), 1u);
    EXPECT_EQ(mRenderer->mHeader.biWidth, 8);
    EXPECT_EQ(mRenderer->mHeader.biHeight, 6) << "bottom-up rows";
    EXPECT_EQ(mRenderer->mHeader.biBitCount, 24);
    EXPECT_EQ(mRenderer->mHeader.biSizeImage, 24u * 6u);

    ASSERT_EQ(mControl->Pause(), S_OK);
    // The counter still stands at zero; pausing alone must bring out frame 0.
    ASSERT_EQ(mRenderer->WaitFrames(1), 1u);
    std::vector<uint8_t> first = mRenderer->Frame(0);
    ASSERT_EQ(first.size(), 24u * 6u);
    EXPECT_EQ(PixelAt(first, 8, 6, true, 0, 0), kMarker);
    // The opposite corner and the marker's neighbour must both have the plain colour, so the
    // marker covers one pixel and no more.
    EXPECT_EQ(PixelAt(first, 8, 6, true, 7, 5), kColours[0]);
    EXPECT_EQ(PixelAt(first, 8, 6, true, 1, 0), kColours[0]);

    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout of 0 only polls, and E_ABORT is the answer when no event is waiting.
    EXPECT_EQ(mEvents->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    ASSERT_EQ(mControl->Run(), S_OK);
    EXPECT_EQ(mEvents->GetEvent(&code, &p1, &p2, 0), E_ABORT) << "the counter stands still: nothing more is due";
    EXPECT_EQ(dshowtest::DeliveredFrames(), 1);

    Win32TestAdvancePerformanceCounter(4000000); // 0.4 s: the last frame's time
    // One jump makes frames 1 to 4 due together, and still none may be dropped.
    ASSERT_EQ(mRenderer->WaitFrames(5), 5u);
    for (size_t n = 1; n < 5; ++n)
    {
        SCOPED_TRACE(n);
        std::vector<uint8_t> frame = mRenderer->Frame(n);
        EXPECT_EQ(PixelAt(frame, 8, 6, true, 0, 0), kMarker);
        EXPECT_EQ(PixelAt(frame, 8, 6, true, 4, 3), kColours[n]);
        EXPECT_NE(mRenderer->Thread(n), std::this_thread::get_id());
    }
    // Completion is posted from another thread, so this call waits up to five seconds. It must
    // come with the counter at 0.4 s, without waiting for the clip's full 0.5 s.
    ASSERT_EQ(mEvents->GetEvent(&code, &p1, &p2, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(mEvents->FreeEventParams(code, p1, p2), S_OK);
    EXPECT_EQ(mEvents->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    REFTIME position = -1;
    ASSERT_EQ(mPosition->get_CurrentPosition(&position), S_OK);
    EXPECT_NEAR(position, 0.4, 1e-9);

    std::vector<std::string> log = dshowtest::CallLog();
    std::vector<std::string> delivered;
    for (const std::string& entry : log)
        if (entry.rfind("DoRenderSample", 0) == 0)
            delivered.push_back(entry);
    EXPECT_EQ(delivered, (std::vector<std::string>{"DoRenderSample(0)", "DoRenderSample(1)", "DoRenderSample(2)",
                                                   "DoRenderSample(3)", "DoRenderSample(4)"}));
    // Stopped and started again, the clip plays from its first frame.
    ASSERT_EQ(mControl->Stop(), S_OK);
    ASSERT_EQ(mControl->Pause(), S_OK);
    // The renderer keeps the five frames of the first run, so the sixth, at index 5, is the first
    // of the new run.
    ASSERT_EQ(mRenderer->WaitFrames(6), 6u);
    EXPECT_EQ(PixelAt(mRenderer->Frame(5), 8, 6, true, 4, 3), kColours[0]);
}

TEST_F(DShowLayer, TopDownDeliveryAndPaddedRowsAndPathsWithBackslashesAndOtherCase)
{
    ASSERT_TRUE(dshowtest::WriteClip((mDir / "odd.mkv").string(), 5, 3, 2, 10, ClipPixel));
    // Must come before RenderFile, because the row order is part of the media type agreed on when
    // the filters connect.
    dshowtest::DeliverTopDown(true);
    // The file was written as odd.mkv, so opening it needs both the backslash taken as a separator
    // and the name matched without regard to case.
    std::string path = mDir.string() + "\\ODD.MKV";
    ASSERT_EQ(mGraph->RenderFile(Wide(path).c_str(), nullptr), S_OK);
    // A negative height is how a bitmap header marks rows stored from the top.
    EXPECT_EQ(mRenderer->mHeader.biHeight, -3);
    EXPECT_EQ(mRenderer->mHeader.biSizeImage, 16u * 3u) << "rows of 15 bytes padded to 16";
    ASSERT_EQ(mControl->Pause(), S_OK);
    ASSERT_EQ(mRenderer->WaitFrames(1), 1u);
    std::vector<uint8_t> frame = mRenderer->Frame(0);
    EXPECT_EQ(PixelAt(frame, 5, 3, false, 0, 0), kMarker);
    // The last pixel of the last row is found only if the padding of both earlier rows is counted.
    EXPECT_EQ(PixelAt(frame, 5, 3, false, 4, 2), kColours[0]);
}

TEST_F(DShowLayer, APictureThatChangesSizePartWayIsDeliveredAtTheConnectedSize)
{
    // 8 x 6 for the first frame, 64 x 48 for the next two: those fit the 8 x 6 sample only
    // scaled down.
    const std::string clip = (mDir / "resize.mkv").string();
    // Each frame's left and right halves differ, so a picture written at the wrong size shows.
    ASSERT_TRUE(dshowtest::WriteResizingClip(clip, 8, 6, 1, 64, 48, 3, 10,
                                             [](int frame, int x, int)
                                             { return kColours[frame + (x >= (frame == 0 ? 4 : 32) ? 1 : 0)]; }));
    ASSERT_EQ(mGraph->RenderFile(Wide(clip).c_str(), nullptr), S_OK);
    ASSERT_EQ(mRenderer->mHeader.biWidth, 8);
    ASSERT_EQ(mControl->Run(), S_OK);
    Win32TestAdvancePerformanceCounter(10000000); // a second: every frame is due
    ASSERT_EQ(mRenderer->WaitFrames(3), 3u) << "every frame, the larger ones too";
    // 24 bytes by 6 rows is 144 for every frame; an unscaled 64 x 48 picture would need 192 by 48,
    // or 9216.
    const size_t bytes = size_t((3 * 8 + 3) & ~3) * 6;
    for (int n = 0; n < 3; ++n)
    {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> rows = mRenderer->Frame(size_t(n));
        ASSERT_EQ(rows.size(), bytes);
        // Only the corners are read, away from the middle where scaling may blend the halves.
        // Frame 2 must show kColours[2] at x 0 and kColours[3] at x 7.
        for (int y : {0, 5})
            for (int x : {0, 7})
                EXPECT_EQ(PixelAt(rows, 8, 6, true, x, y), kColours[n + (x >= 4 ? 1 : 0)]);
    }
    EXPECT_EQ(dshowtest::BrokenGuards(), 0) << "nothing was written past the sample's frame";
}

TEST_F(DShowLayer, AStopWhileHoldingTheRenderersLockReturnsAndTheThreadEndsOnceItIsFreed)
{
    std::mutex gate;
    // Set before playback starts, so that the very first delivery runs into the gate.
    mRenderer->mGate = &gate;
    ASSERT_EQ(mGraph->RenderFile(Wide(mClip).c_str(), nullptr), S_OK);
    std::unique_lock<std::mutex> held(gate);
    // Pause has to return although the frame is not drawn, since this thread holds the lock the
    // renderer waits for; S_FALSE reports that.
    EXPECT_EQ(mControl->Pause(), S_FALSE) << "the first frame is kept by the renderer";
    // Stop runs on a thread of its own, so a stop that hangs becomes a failed check after ten
    // seconds and not a hung test.
    auto stop = std::async(std::launch::async, [&] { return mControl->Stop(); });
    const bool returned = stop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the stop waits for ever";
    // Must come before stop.get(): a Stop still waiting for the renderer could never finish while
    // the gate is held here.
    held.unlock();
    // S_FALSE means Stop returned while the decode thread was still stuck; S_OK belongs to a stop
    // that finished only after the unlock.
    EXPECT_EQ(stop.get(), returned ? S_FALSE : S_OK);
    EXPECT_EQ(mRenderer->WaitFrames(1), 1u) << "the held frame is drawn once freed";

    // The next cue waits for that thread and starts again from the first frame.
    mRenderer->mGate = nullptr;
    ASSERT_EQ(mControl->Pause(), S_OK);
    ASSERT_EQ(mRenderer->WaitFrames(2), 2u);
    EXPECT_EQ(PixelAt(mRenderer->Frame(1), 8, 6, true, 7, 5), kColours[0]);
    // With no gate in the way, the stop now completes in full.
    EXPECT_EQ(mControl->Stop(), S_OK);
}

TEST_F(DShowLayer, DurationAndPositionAreReadWhileTheDecodeThreadRuns)
{
    ASSERT_EQ(mGraph->RenderFile(Wide(mClip).c_str(), nullptr), S_OK);
    ASSERT_EQ(mControl->Run(), S_OK);
    // One second is past the end of the clip, so every frame is due while the loop below reads.
    Win32TestAdvancePerformanceCounter(10000000);
    for (int i = 0; i < 200; ++i)
    {
        REFTIME length = 0, at = 0;
        ASSERT_EQ(mPosition->get_Duration(&length), S_OK);
        ASSERT_EQ(mPosition->get_CurrentPosition(&at), S_OK);
        EXPECT_NEAR(length, 0.5, 1e-6);
        // The counter stands at 1 s, yet the position may not pass the length of 0.5 s, whichever
        // frame the decode thread has reached.
        EXPECT_LE(at, length);
    }
    EXPECT_EQ(mRenderer->WaitFrames(5), 5u);
}

TEST_F(DShowLayer, FailuresReachTheCaller)
{
    LONG code;
    LONG_PTR p1, p2;
    // A refused media type fails the connection and never sets it.
    dshowtest::EnableCallLog(true);
    mRenderer->mAccept = false;
    EXPECT_EQ(mGraph->RenderFile(Wide(mClip).c_str(), nullptr), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(dshowtest::CountCalls("CheckMediaType"), 1u);
    EXPECT_EQ(dshowtest::CountCalls("SetMediaType"), 0u);
    // Accepts again, so the failures below come from their own causes.
    mRenderer->mAccept = true;

    std::string junk = (mDir / "junk.mkv").string();
    // This file exists but holds no video, so its error must differ from that of the missing file.
    FILE* file = fopen(junk.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("not a video at all", file);
    fclose(file);
    EXPECT_EQ(mGraph->RenderFile(Wide((mDir / "missing.mkv").string()).c_str(), nullptr), HRESULT_FILE_NOT_FOUND);
    EXPECT_EQ(mGraph->RenderFile(Wide(junk).c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);

    // Without a filter of the renderer's name nothing can show the video.
    IGraphBuilder* bare = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&bare)),
              S_OK);
    auto* other = new RecordingRenderer();
    ASSERT_EQ(bare->AddFilter(other, u"Some Renderer"), S_OK);
    // This renderer would accept the type; only its name is wrong, so the graph must be looking
    // the renderer up by name.
    EXPECT_EQ(bare->RenderFile(Wide(mClip).c_str(), nullptr), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(bare->RemoveFilter(other), S_OK);
    EXPECT_EQ(bare->RemoveFilter(other), VFW_E_NOT_IN_GRAPH);
    // The count is 0 because the failed render and the two removals left no extra reference
    // behind.
    EXPECT_EQ(bare->Release(), 0u);

    // Injected failures answer once, then the call works again.
    dshowtest::FailNext("FreeEventParams", E_FAIL);
    EXPECT_EQ(mEvents->FreeEventParams(EC_COMPLETE, 0, 0), E_FAIL);
    EXPECT_EQ(mEvents->FreeEventParams(EC_COMPLETE, 0, 0), S_OK);
    dshowtest::FailNext("Run", E_UNEXPECTED);
    EXPECT_EQ(mControl->Run(), E_UNEXPECTED);
    // A Run that failed must not leave an event in the queue either.
    EXPECT_EQ(mEvents->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    // COM refuses unknown classes and callers that never initialised it.
    void* object = nullptr;
    // An interface id is passed as the class id, which names no class that can be created.
    EXPECT_EQ(CoCreateInstance(IID_IMediaControl, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object),
              REGDB_E_CLASSNOTREG);
    // Undoes the CoInitialize of SetUp. The one at the end of the test restores it, so that
    // TearDown's CoUninitialize has its partner.
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
}

TEST_F(DShowLayer, RemovingTheConnectedRendererStopsTheDecodeThreadFirst)
{
    ASSERT_EQ(mGraph->RenderFile(Wide(mClip).c_str(), nullptr), S_OK);
    ASSERT_EQ(mControl->Run(), S_OK);
    // 0.1 s makes frame 1 due. Waiting for two frames ensures that the decode thread is at work
    // when the filter is removed.
    Win32TestAdvancePerformanceCounter(1000000);
    mRenderer->WaitFrames(2);
    EXPECT_EQ(mGraph->RemoveFilter(mRenderer), S_OK);
    // From here mRenderer points to a destroyed object and must not be touched.
    EXPECT_EQ(RecordingRenderer::sLive, 0) << "the graph held the only reference";
    // Read before the counter moves on, so any frame delivered after the removal would raise the
    // number.
    int delivered = dshowtest::DeliveredFrames();
    Win32TestAdvancePerformanceCounter(10000000);
    // Without a renderer, Run still succeeds but must deliver nothing.
    EXPECT_EQ(mControl->Run(), S_OK);
    EXPECT_EQ(dshowtest::DeliveredFrames(), delivered);
}

// A machine without the decoder libraries still runs the game: a video is refused, with the
// file and the missing library named, and nothing else changes.
TEST_F(DShowLayer, WithoutTheDecoderLibrariesAVideoIsRefusedAndNamed)
{
    dshowtest::UseVideoLibraries({"libvelmoran-absent-decoder.so.1"});
    // The second attempt shows that the refusal and its message are repeated, not given once and
    // then dropped.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(mGraph->RenderFile(Wide(mClip).c_str(), nullptr), VFW_E_CANNOT_RENDER);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(mClip), std::string::npos) << said;
        EXPECT_NE(said.find("libvelmoran-absent-decoder.so.1"), std::string::npos) << said;
    }
    EXPECT_FALSE(dshowtest::VideoLibrariesLoaded());
    // A missing file is still told apart without the libraries.
    EXPECT_EQ(mGraph->RenderFile(Wide((mDir / "missing.mkv").string()).c_str(), nullptr), HRESULT_FILE_NOT_FOUND);

    dshowtest::UseVideoLibraries({});
    // The same graph must play the clip now, so the earlier refusals may not stick.
    ASSERT_EQ(mGraph->RenderFile(Wide(mClip).c_str(), nullptr), S_OK);
    EXPECT_TRUE(dshowtest::VideoLibrariesLoaded());
    ASSERT_EQ(mControl->Pause(), S_OK);
    EXPECT_EQ(mRenderer->WaitFrames(1), 1u);
}

bool DecoderLibraryMapped()
{
    // Linux lists every file mapped into this process here, so the answer does not depend on what
    // the layer says about itself.
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), {});
    return text.find("libavformat") != std::string::npos || text.find("libavcodec") != std::string::npos;
}

// The decoder libraries and their closure (about a hundred shared libraries) are loaded when
// the first video opens, not by the dynamic loader at every start. Checked in a fresh process
// (this test run again alone), since other tests of this process open videos.
TEST(DShowLibraries, LoadedOnlyWhenTheFirstVideoOpens)
{
    if (std::getenv("HB_DSHOW_FRESH_PROCESS"))
    {
        // Has to run before WriteClip, which needs the decoder libraries itself and so brings them
        // in.
        ASSERT_FALSE(DecoderLibraryMapped()) << "loaded at the start";
        const std::string clip =
            (std::filesystem::temp_directory_path() / ("dshow_fresh_" + std::to_string(getpid()) + ".mkv")).string();
        ASSERT_TRUE(dshowtest::WriteClip(clip, 4, 4, 1, 10, ClipPixel));
        std::filesystem::remove(clip);
        EXPECT_TRUE(dshowtest::VideoLibrariesLoaded());
        EXPECT_TRUE(DecoderLibraryMapped());
        return;
    }
    // The fork alone would inherit libraries that are already mapped; the execl that follows
    // replaces the whole image and starts clean.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Sends the child into the branch above; without it each run would start another.
        setenv("HB_DSHOW_FRESH_PROCESS", "1", 1);
        // GoogleTest's own sharding and output file must not reach the child run.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_OUTPUT");
        unsetenv("TEST_PREMATURE_EXIT_FILE");
        execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=DShowLibraries.LoadedOnlyWhenTheFirstVideoOpens",
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers copied from the parent, and
        // the nonzero code makes the parent's check fail.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED comes first because a child ended by a signal has no exit status to read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process's check failed (its output is above)";
}

} // namespace
