// The renderer's life on our d3d9 layer: engine start-up with the framework's memory and
// file functions, Start and Stop, the display preferences applied at the end of the first
// frame, mode selection and changes (a failed one undone), and the gamma.
#include "camera.h"
#include "d3d9device.h"
#include "engine.h"
#include "filesystem.h"
#include "freelist.h"
#include "hbfile.h"
#include "hbpack.h"
#include "hbresource.h"
#include "hbvariable.h"
#include "image.h"
#include "pngimage.h"
#include "raster.h"
#include "renderer_fixture.h"
#include "stream.h"
#include "texture.h"
#include "toolkit2d.h"
#include "w2dsurfacelist.h"
#include "wanimatedtextureset.h"
#include "wfontmanager.h"
#include "win32.h"
#include "win32testhooks.h"
#include "wrenderlist.h"
#include "wtexturemanager.h"
#include "wuvanimregistry.h"
#include "wviewport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unistd.h>
#include <vector>

namespace renderertest
{
namespace
{

using Renderer = RendererTest;

// The state after construction and again after Stop: the engine is open, but nothing that belongs
// to a window exists yet.
constexpr uint32_t kConstructed = WRenderer::kEngineInitialised | WRenderer::kEngineOpened;
// What a successful Start adds. The tests compare the whole state with these two values, so a bit
// left over from an earlier step or a failure shows up.
constexpr uint32_t kRunning =
    kConstructed | WRenderer::kStarted | WRenderer::kEngineStarted | WRenderer::kToolkit2dOpen;

// Opens of vprefs.dat on the disk, by the file layer's hook (the write goes through its temporary).
int gPrefsOpens = 0;
// The hook is given just the file and its name, so the count has to live in a global. A test
// zeroes it before installing the hook and takes the hook out again afterwards.
void CountPrefsOpens(HbFile*, const char* name)
{
    if (std::strcmp(name, "vprefs.dat") == 0 || std::strcmp(name, "vprefs.dat.tmp") == 0)
        ++gPrefsOpens;
}

bool FileExists(const char* name)
{
    return access(name, F_OK) == 0;
}

// ---- Engine start-up ---------------------------------------------------------------------------------

TEST_F(Renderer, TheFreeListVariableChoosesHowTheEngineAllocatesObjects)
{
    // The variable is read while the renderer is constructed, so it has to be set before
    // Construct, and the instance destroyed after each case for the next one to construct anew.
    struct Case
    {
        const char* name;
        int32_t value; // -1: unset
        bool freeLists;
    } cases[] = {{"unset", -1, true}, {"true", 1, true}, {"false", 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this the "unset" case would depend on what an earlier test had set.
        HbVariableClearAllForTest();
        if (c.value >= 0)
        {
            ASSERT_EQ(HbSetBoolVariable("USEENGINEFREELISTS", c.value), 1);
        }
        WRenderer* renderer = Construct();
        // The state is the same whichever way objects are allocated; FreeList alone tells the
        // cases apart.
        EXPECT_EQ(renderer->GetStateBits(), kConstructed);
        EXPECT_EQ(FreeList::IsEnabled(), c.freeLists);
        WRenderer::DestroyInstance();
    }
}

TEST_F(Renderer, ADeviceThatCannotOpenFailsConstructionAndStart)
{
    d3d9test::SetAdapters({Adapter()});
    // Queued before Instance, because the constructor is what opens the device.
    d3d9test::FailNext(d3d9test::Fault::Create9, E_FAIL);
    WRenderer* renderer = WRenderer::Instance();
    // The engine got as far as initialising but not opening: kEngineOpened is absent and kFailed
    // is set.
    EXPECT_EQ(renderer->GetStateBits(), uint32_t(WRenderer::kEngineInitialised | WRenderer::kFailed));
    // A failed construction is not retried by Start, which returns 0 and leaves the renderer
    // unstarted.
    EXPECT_EQ(renderer->Start(Window()), 0);
    EXPECT_TRUE(renderer->GetStateBits() & WRenderer::kFailed);
    EXPECT_FALSE(renderer->GetStateBits() & WRenderer::kStarted);
}

TEST_F(Renderer, EngineFilesOpenThroughTheFrameworksFileLayerFromPackArchives)
{
    Started();
    {
        // Written and closed before the mount below, so the archive is complete on disk when the
        // pack set reads it.
        HbPackArchive writer;
        ASSERT_NE(writer.Open("engine.pak", "wb"), nullptr);
        const char text[] = "from the archive";
        // The size leaves out the terminating zero, so the entry holds exactly 16 characters.
        ASSERT_EQ(writer.AddEntry("engine\\data.bin", text, sizeof(text) - 1), 1);
        writer.Close();
    }
    HbPackSet* packs = HbPackSet::Instance();
    ASSERT_EQ(packs->Mount("engine.pak"), 1);
    packs->SetEnabled(1);
    // Nothing of that name lies on the disk, so finding it below means the pack archive was
    // searched.
    ASSERT_FALSE(FileExists("engine\\data.bin"));

    // These are the functions the engine itself calls. Asking them directly tests the connection
    // to the framework apart from the stream built on top.
    FileFunctions* files = FileSystem::GetFunctions();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->exists("engine\\data.bin"), 1);
    EXPECT_EQ(files->exists("engine\\missing.bin"), 0);

    // An engine stream opened by name reads the archive's entry.
    Stream* stream = Stream::Open(kStreamFileName, kStreamRead, "engine\\data.bin");
    ASSERT_NE(stream, nullptr);
    char buffer[32] = {};
    // Sixteen bytes read into a zeroed buffer of 32 leave a terminator behind them, which the
    // string comparison below needs.
    EXPECT_EQ(Stream::Read(stream, buffer, 16), 16u);
    EXPECT_STREQ(buffer, "from the archive");
    Stream::Close(stream, nullptr);
}

// Device resources a start made before its viewport's own depth surface, from the call log.
size_t ResourcesBeforeTheDepthSurface()
{
    // Counts creations in log order and stops at the first depth surface, so the result is how
    // many have to succeed before that one is reached.
    size_t count = 0;
    for (const d3d9test::Call& call : d3d9test::CallLog())
    {
        if (call.name == "CreateDepthStencilSurface")
            return count;
        // rfind with position 0 tests for a prefix. The device itself is left out, as it is not
        // one of the resources the injected fault counts.
        if (call.name.rfind("Create", 0) == 0 && call.name != "CreateDevice")
            ++count;
    }
    // Tells a log with no depth surface from one where it came first, which would be 0.
    return SIZE_MAX;
}

// One start runs undisturbed to find where the depth surface is created, and a second is made to
// fail at that very point. This relies on two starts from the same state creating the same
// resources in the same order.
TEST_F(Renderer, AStartThatFailsHalfWayCanBeRetriedAndIsReleasedWithTheRenderer)
{
    // A viewport smaller than the device's client area has a depth surface of its own.
    Window().clientWidth = 320;
    d3d9test::ClearCallLog();
    d3d9test::EnableCallLog(true);
    ASSERT_EQ(Construct()->Start(Window()), 1);
    d3d9test::EnableCallLog(false);
    size_t before = ResourcesBeforeTheDepthSurface();
    ASSERT_NE(before, SIZE_MAX);
    WRenderer::DestroyInstance();

    // The first start changed the window's state. Resetting it also undoes the narrow width, which
    // has to be set again or there would be no separate depth surface to fail.
    ResetWindowState();
    Window().clientWidth = 320;
    WRenderer* renderer = Construct();
    // Lets as many resource creations through as were counted and fails the one after them, once.
    // The start is then half done, with the engine started but the viewport incomplete.
    d3d9test::FailNext(d3d9test::Fault::CreateResource, D3DERR_OUTOFVIDEOMEMORY, 1, UINT(before));
    EXPECT_EQ(renderer->Start(Window()), 0);
    // Neither kStarted nor kToolkit2dOpen is set, while kEngineStarted remains. That leftover is
    // what the retry has to deal with.
    EXPECT_EQ(renderer->GetStateBits(), kConstructed | WRenderer::kEngineStarted | WRenderer::kFailed);
    EXPECT_EQ(renderer->GetViewport(), nullptr);

    // The game's start-up retries without a Stop: the retry undoes what the failure left.
    ASSERT_EQ(renderer->Start(Window()), 1);
    // kFailed stays set after the retry succeeds, so callers can tell success by the return value
    // or by kStarted, not by the absence of kFailed.
    EXPECT_EQ(renderer->GetStateBits(), kRunning | WRenderer::kFailed);
    EXPECT_NE(renderer->GetViewport(), nullptr);
    // The fixture checks that destroying the renderer stops, closes and terminates the engine.
}

// ---- Start and Stop ----------------------------------------------------------------------------------------

TEST_F(Renderer, StartBuildsWhatEveryFrameNeedsAndStopReleasesIt)
{
    // The log covers the start alone, so one CreateDevice entry means the device was created once
    // and not made again on the way.
    d3d9test::ClearCallLog();
    d3d9test::EnableCallLog(true);
    WRenderer* renderer = Started();
    d3d9test::EnableCallLog(false);
    std::vector<std::string> creations = d3d9test::CallArgs("CreateDevice");
    ASSERT_EQ(creations.size(), 1u);
    // CreateDevice(adapter, type, window, behaviour flags)
    DWORD behaviour = DWORD(std::stoul(creations[0].substr(creations[0].rfind(' ') + 1), nullptr, 16));
    EXPECT_TRUE(behaviour & D3DCREATE_MULTITHREADED) << creations[0];
    EXPECT_EQ(renderer->GetStateBits(), kRunning);
    EXPECT_EQ(Engine::Current()->arenaSize, WRenderer::kInstanceArenaSize);
    EXPECT_EQ(D3D9Device::GetRefreshLimit(), WRenderer::kRefreshRate);
    EXPECT_TRUE(D3D9Device::GetPresentParameters()->Windowed);
    // Start runs a frame of its own. Preferences read at start are applied at the end of it, so
    // they are already in force when Started returns in the tests below.
    EXPECT_EQ(renderer->GetFrameCounter(), 1) << "one empty frame";
    EXPECT_EQ(Engine::GetCurrentVideoMode(), 0) << "the window's own flags choose the windowed mode";

    ASSERT_NE(renderer->GetViewport(), nullptr);
    Raster* frameBuffer = renderer->GetViewport()->GetFrameBuffer();
    ASSERT_NE(frameBuffer, nullptr);
    EXPECT_EQ(frameBuffer->width, 640);
    EXPECT_EQ(frameBuffer->height, 480);
    Camera* camera = renderer->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    // The main camera draws into the viewport's own colour and depth rasters rather than holding
    // others, so the two must be the same objects after each start.
    EXPECT_EQ(camera->frameBuffer, frameBuffer);
    EXPECT_EQ(camera->zBuffer, renderer->GetViewport()->GetDepthRaster());
    EXPECT_NE(camera->object.frame, nullptr);

    EXPECT_TRUE(Toolkit2d::IsOpen());
    EXPECT_EQ(Device2d::GetCamera(), camera);
    EXPECT_TRUE(UVAnimRegistryIsOpen());
    EXPECT_TRUE(WFontManager::Instance()->IsOpen());
    EXPECT_NE(WTextureManager::Instance()->GetDefaultDictionary(), nullptr);
    ASSERT_NE(renderer->GetSurfaceList(), nullptr);
    EXPECT_EQ(renderer->GetSurfaceList()->GetCamera(), camera);
    ASSERT_NE(renderer->GetAnimatedTextures(), nullptr);
    // The renderer's reference is the only one, so Stop can free the set.
    EXPECT_EQ(renderer->GetAnimatedTextures()->GetRefCount(), 1);

    // One value per layer, in layer order; the array must be as long as kNumRenderLists.
    const uint32_t flags[] = {1, 1, 1, 5, 5, 0};
    for (int32_t layer = 0; layer < WRenderer::kNumRenderLists; ++layer)
    {
        ASSERT_NE(renderer->GetRenderList(layer), nullptr) << layer;
        EXPECT_EQ(renderer->GetRenderList(layer)->GetFlags(), flags[layer]) << layer;
    }
    // Layer 5 is the one with the transparent list. The cast on layer 4 shows that its neighbour
    // is a plain one.
    EXPECT_NE(dynamic_cast<WTransparentRenderList*>(renderer->GetRenderList(5)), nullptr);
    EXPECT_EQ(dynamic_cast<WTransparentRenderList*>(renderer->GetRenderList(4)), nullptr);

    // Stop has to bring the pointers back to null as well as free what they refer to, since the
    // getters stay callable on a stopped renderer.
    renderer->Stop();
    EXPECT_EQ(renderer->GetStateBits(), kConstructed);
    EXPECT_EQ(renderer->GetRenderList(0), nullptr);
    EXPECT_EQ(renderer->GetViewport(), nullptr);
    EXPECT_EQ(renderer->GetMainCamera(), nullptr);
    EXPECT_EQ(renderer->GetSurfaceList(), nullptr);
    EXPECT_EQ(renderer->GetAnimatedTextures(), nullptr);
    EXPECT_FALSE(Toolkit2d::IsOpen());
    EXPECT_FALSE(UVAnimRegistryIsOpen());
    EXPECT_FALSE(WFontManager::Instance()->IsOpen());
    // The engine goes back to opened, not closed, and that is what lets the same renderer be
    // started again below.
    EXPECT_EQ(Engine::Current()->state, int32_t(kEngineOpened));

    // Started again, and a second Start stops the first.
    ASSERT_EQ(renderer->Start(Window()), 1);
    ASSERT_EQ(renderer->Start(Window()), 1);
    EXPECT_EQ(renderer->GetStateBits(), kRunning);
}

TEST_F(Renderer, TheConfiguredAdaptersModesGiveTheMenusSizesAndDepths)
{
    // Constructed but not started: the lists for the menus are ready without a window or a device.
    WRenderer* renderer = Construct();
    const WVideoModeList& modes = renderer->GetVideoModes();
    // The adapter offers both sizes in 16 and in 32 bits. A size is listed once all the same, and
    // the depths make a list of their own.
    ASSERT_EQ(modes.sizeCount, 2);
    EXPECT_STREQ(modes.sizeNames[0], "640x480");
    EXPECT_STREQ(modes.sizeNames[1], "800x600");
    ASSERT_EQ(modes.depthCount, 2);
    EXPECT_STREQ(modes.depthNames[0], "16");
    EXPECT_STREQ(modes.depthNames[1], "32");
}

// ---- Display preferences ----------------------------------------------------------------------------------

TEST_F(Renderer, WithoutPreferencesTheStartUpModeStays)
{
    WRenderer* renderer = Started();
    // -1 stands for no change waiting. It cannot be 0, since mode 0 is the windowed mode.
    EXPECT_EQ(renderer->GetPendingVideoMode(), -1);
    EXPECT_EQ(Engine::GetCurrentVideoMode(), 0);
    EXPECT_FALSE(Window().flags & HbWindowState::kFullScreen);
    EXPECT_FALSE(FileExists("vprefs.dat")) << "nothing changed, nothing written";
    EXPECT_EQ(Image::GetGamma(), 1.0f);
}

TEST_F(Renderer, ValidPreferencesApplyAtTheEndOfTheFirstFrameAndAreWrittenBack)
{
    // The fields are windowed, width, height, depth kind and gamma. A windowed value of 0 means
    // full screen, and depth kind 1 means 32 bits.
    const std::string record = PrefsBytes(0, 800, 600, 1, 1.0f);
    // The long file shows the rewrite: it comes back as the one record.
    for (const std::string& file : {record, record + "trailing"})
    {
        SCOPED_TRACE(file.size());
        // The round before left the window at 800x600 in full screen, so it has to be put back for
        // the change to be seen again.
        ResetWindowState();
        WriteFile("vprefs.dat", file);
        gPrefsOpens = 0;
        // Installed around the start alone. The opens made by the test's own reads and writes of
        // the file are outside it.
        HbFileAfterOpenHook = CountPrefsOpens;
        WRenderer* renderer = Started();
        HbFileAfterOpenHook = nullptr;

        // Started has already run the first frame, so the mode from the file is in use and nothing
        // is pending.
        EXPECT_EQ(Engine::GetCurrentVideoMode(), ModeIndex(800, 600, 32));
        EXPECT_EQ(renderer->GetPendingVideoMode(), -1);
        EXPECT_TRUE(Window().flags & HbWindowState::kFullScreen);
        EXPECT_EQ(Window().requestedWidth, 800);
        EXPECT_EQ(Window().clientHeight, 600);
        EXPECT_EQ(Window().colourDepth, 32);
        EXPECT_EQ(renderer->GetViewport()->GetFrameBuffer()->width, 800);
        WDisplaySettings present{};
        renderer->GetDisplaySettings(&present);
        EXPECT_EQ(present, (WDisplaySettings{0, 800, 600, 1}));
        // The longer file comes back without its trailing bytes, so it was replaced rather than
        // overwritten from the front.
        EXPECT_EQ(ReadFile("vprefs.dat"), record);
        EXPECT_EQ(gPrefsOpens, 2) << "read once, written once";
        WRenderer::DestroyInstance();
    }
}

// The mode and the gamma are judged apart. An unusable mode is dropped while its gamma of 1.8 is
// kept, and an unusable gamma becomes 1.0 while its mode is applied and written back with that
// 1.0. A file shorter than a record is dropped entirely, so the 1.5 of the cut files does not
// appear.
TEST_F(Renderer, PreferencesAreAppliedWholeOrNotAtAll)
{
    // Comparisons with NaN are false, so a test for gamma <= 0 would not reject it; it has a case
    // of its own for that reason.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string fullScreen = PrefsBytes(0, 800, 600, 1, 1.5f);
    struct Case
    {
        const char* name;
        std::string file;
        bool changesMode;
        float gamma;
        std::string writtenBack; // empty: the file stays as it was
    } cases[] = {
        {"width 0", PrefsBytes(0, 0, 600, 1, 1.8f), false, 1.8f, ""},
        {"depth not set", PrefsBytes(0, 800, 600, 2, 1.8f), false, 1.8f, ""},
        // Any windowed value but 0 asks for a window: the window takes the size.
        {"windowed 3", PrefsBytes(3, 800, 600, 1, 1.8f), false, 1.8f, PrefsBytes(3, 800, 600, 1, 1.8f)},
        {"full screen, depth kind 7", PrefsBytes(0, 800, 600, 7, 1.8f), false, 1.8f, ""},
        {"no such size", PrefsBytes(0, 1600, 1200, 1, 1.8f), false, 1.8f, ""},
        {"cut to 16 bytes", fullScreen.substr(0, 16), false, 1.0f, ""},
        {"cut to 19 bytes", fullScreen.substr(0, 19), false, 1.0f, ""},
        {"empty", "", false, 1.0f, ""},
        {"gamma 0", PrefsBytes(0, 800, 600, 1, 0.0f), true, 1.0f, PrefsBytes(0, 800, 600, 1, 1.0f)},
        {"gamma -2", PrefsBytes(0, 800, 600, 1, -2.0f), true, 1.0f, PrefsBytes(0, 800, 600, 1, 1.0f)},
        {"gamma NaN", PrefsBytes(0, 800, 600, 1, nan), true, 1.0f, PrefsBytes(0, 800, 600, 1, 1.0f)},
        {"whole", fullScreen, true, 1.5f, fullScreen},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetWindowState();
        WriteFile("vprefs.dat", c.file);
        WRenderer* renderer = Started();
        // The windowed cases stay in mode 0 too: "windowed 3" changes the window's size and not
        // the mode.
        EXPECT_EQ(Engine::GetCurrentVideoMode(), c.changesMode ? ModeIndex(800, 600, 32) : 0);
        EXPECT_EQ(renderer->GetPendingVideoMode(), -1);
        EXPECT_EQ(Image::GetGamma(), c.gamma) << "textures loaded from now on carry the file's gamma";
        // The file's gamma goes to Image at start, while appliedGamma still reads 1.0.
        // SaveVideoPrefs is what moves it to a new value.
        EXPECT_EQ(renderer->GetPrefs().appliedGamma, 1.0f);
        // The file is rewritten when its mode or window size was applied. Otherwise it must be
        // byte for byte what was there, even if unusable.
        EXPECT_EQ(ReadFile("vprefs.dat"), c.writtenBack.empty() ? c.file : c.writtenBack);
        WRenderer::DestroyInstance();
    }
}

// ---- Mode selection and changes ----------------------------------------------------------------------------

TEST_F(Renderer, SelectingAModeMakesItPendingWhenTheDeviceHasIt)
{
    d3d9test::AdapterConfig adapter = Adapter();
    // A size offered in 16 bits alone, so that a request can match by size and still be refused
    // for its depth.
    adapter.modes.push_back({720, 576, 60, D3DFMT_R5G6B5});
    WRenderer* renderer = Started({adapter});
    struct Case
    {
        WDisplaySettings settings;
        int32_t result;
        // The cases share one renderer and no frame is drawn between them, so a value carries over
        // from row to row. That is how the last two show a refusal leaving the earlier choice
        // pending.
        int32_t pending;
    } cases[] = {
        {{0, 1600, 1200, 1}, 0, -1}, // no such size
        {{0, 720, 576, 1}, 0, -1},   // offered in 16 bits only
        {{0, 720, 576, 0}, 1, ModeIndex(720, 576, 16)},
        {{1, 640, 480, 1}, 1, 0}, // windowed, the desktop being larger
        {{0, 800, 600, 0}, 1, ModeIndex(800, 600, 16)},
        {{0, 800, 600, 1}, 1, ModeIndex(800, 600, 32)},
        {{0, 1600, 1200, 0}, 0, ModeIndex(800, 600, 32)}, // a refusal keeps what was pending
        {{0, 800, 600, 7}, 0, ModeIndex(800, 600, 32)},   // no mode has a depth of kind 7
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.settings.width) + "x" + std::to_string(c.settings.height) + " windowed " +
                     std::to_string(c.settings.windowed) + " kind " + std::to_string(c.settings.depthKind));
        EXPECT_EQ(renderer->SelectVideoMode(c.settings), c.result);
        EXPECT_EQ(renderer->GetPendingVideoMode(), c.pending);
        // The request is remembered even when refused, so GetRequested may name a mode that is
        // neither in use nor pending.
        EXPECT_EQ(renderer->GetRequested(), c.settings);
    }
}

TEST_F(Renderer, GoingFullScreenAndBackFollowsWithTheWindowAndThePreferences)
{
    WRenderer* renderer = Started();
    // Selecting only marks the mode as pending; the change is made in the frame that follows,
    // which is why a BeginFrame and EndFrame pair comes after each selection.
    ASSERT_EQ(renderer->SelectVideoMode({0, 800, 600, 1}), 1);
    renderer->BeginFrame();
    renderer->EndFrame();
    ASSERT_EQ(Engine::GetCurrentVideoMode(), ModeIndex(800, 600, 32));
    // The whole style is compared: a full-screen window is a bare popup, with no caption or border
    // bits left from the window it was.
    EXPECT_EQ(DWORD(GetWindowLongA(Window().window, GWL_STYLE)), WS_POPUP);

    // Windowed at the size of the present full-screen mode is a change too.
    ASSERT_EQ(renderer->SelectVideoMode({1, 800, 600, 1}), 1);
    // A windowed request gives mode 0 whatever its size; the size is carried by the window
    // instead.
    EXPECT_EQ(renderer->GetPendingVideoMode(), 0);
    renderer->BeginFrame();
    renderer->EndFrame();
    EXPECT_EQ(Engine::GetCurrentVideoMode(), 0);
    EXPECT_FALSE(Window().flags & HbWindowState::kFullScreen);
    EXPECT_EQ(Window().requestedWidth, 800);
    EXPECT_EQ(Window().clientHeight, 600);
    EXPECT_EQ(DWORD(GetWindowLongA(Window().window, GWL_STYLE)), HbWindowState::kDefaultStyle);
    // The client area is what the device draws into. The outer window is larger by its border and
    // caption, so measuring that would not give 800x600.
    RECT client{};
    ASSERT_TRUE(GetClientRect(Window().window, &client));
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600);
    // The depth raster has to follow the window's size along with the frame buffer, or the two
    // would no longer match.
    EXPECT_EQ(renderer->GetViewport()->GetDepthRaster()->width, 800);
    EXPECT_EQ(ReadFile("vprefs.dat"), PrefsBytes(1, 800, 600, 1, 1.0f));
    WDisplaySettings present{};
    renderer->GetDisplaySettings(&present);
    EXPECT_EQ(present, (WDisplaySettings{1, 800, 600, 1}));
}

TEST_F(Renderer, ThePointerHiddenInFullScreenShowsAgainInAWindowWhateverModesCameBetween)
{
    // The renderer's changes hide the pointer on the way into full screen and give it back on
    // the way out, whatever changes between two full-screen modes or two window sizes came
    // between (each hide of the window system wants its own show).
    WRenderer* renderer = Started();
    // The steps below compare against this starting point, so it is checked first.
    ASSERT_TRUE(Win32TestCursorShown());
    const struct
    {
        WDisplaySettings settings;
        bool shown;
    } steps[] = {
        {{0, 800, 600, 1}, false}, {{0, 640, 480, 1}, false}, {{1, 640, 480, 1}, true}, {{1, 800, 600, 1}, true},
        {{0, 800, 600, 1}, false}, {{1, 800, 600, 1}, true},
    };
    // The steps pass from full screen to full screen and from window to window as well as between
    // the two. A hide or show made on each change, instead of on each crossing, would leave the
    // count uneven.
    for (const auto& step : steps)
    {
        SCOPED_TRACE(testing::Message() << (step.settings.windowed ? "window " : "full screen ")
                                        << step.settings.width << "x" << step.settings.height);
        ASSERT_EQ(renderer->SelectVideoMode(step.settings), 1);
        renderer->BeginFrame();
        renderer->EndFrame();
        // The step has to have taken effect before the pointer is judged, otherwise its state
        // would still be that of the step before.
        ASSERT_EQ((Window().flags & HbWindowState::kFullScreen) == 0, step.settings.windowed == 1);
        ASSERT_EQ(Window().requestedWidth, step.settings.width);
        EXPECT_EQ(Win32TestCursorShown(), step.shown);
    }
    // As many shows as hides: the game's own hide still hides it.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(Win32TestCursorShown());
}

TEST_F(Renderer, OnADisplayTheScreenIsNeitherOfferedNorTakenWhateverAsksForIt)
{
    // The device draws into the game's window: on a display a full-screen mode, or a depth other
    // than the desktop's, would be drawn in a window all the same while the options and the
    // preferences said otherwise. Each way in asks for a 16-bit full screen.
    const struct
    {
        const char* name;
        bool fromFile; ///< vprefs.dat an earlier run wrote where the screen was offered
    } ways[] = {{"the preferences at start", true}, {"a choice on the video page", false}};
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        WRenderer::DestroyInstance();
        ResetWindowState();
        // Set before the start, since the renderer decides then which modes it offers and whether
        // the file's full screen is taken.
        Win32TestSetDisplay(true);
        // The second way must start without preferences. Writing an empty file first means there
        // is one to remove, whatever the first way left behind.
        WriteFile("vprefs.dat", way.fromFile ? PrefsBytes(0, 800, 600, 0, 1.0f) : std::string());
        if (!way.fromFile)
            std::remove("vprefs.dat");
        WRenderer* renderer = Started();
        const WVideoModeList& modes = renderer->GetVideoModes();
        EXPECT_EQ(modes.fullScreenOffered, 0);
        ASSERT_EQ(modes.depthCount, 1) << "the desktop's depth only";
        EXPECT_STREQ(modes.depthNames[0], "32");
        // Sizes are still offered, because a window can take them; what goes is the choice of
        // depth and of the screen.
        EXPECT_EQ(modes.sizeCount, 2) << "the window's sizes";
        if (!way.fromFile)
        {
            // The request is accepted rather than refused, but it is carried out as a window of
            // that size at the desktop's depth.
            EXPECT_EQ(renderer->SelectVideoMode({0, 800, 600, 0}), 1);
        }
        renderer->BeginFrame();
        renderer->EndFrame();
        EXPECT_EQ(Engine::GetCurrentVideoMode(), 0);
        EXPECT_FALSE(Window().flags & HbWindowState::kFullScreen);
        EXPECT_EQ(DWORD(GetWindowLongA(Window().window, GWL_STYLE)), HbWindowState::kDefaultStyle);
        RECT client{};
        ASSERT_TRUE(GetClientRect(Window().window, &client));
        EXPECT_EQ(client.right - client.left, 800) << "a window of the size asked for";
        WDisplaySettings present{};
        renderer->GetDisplaySettings(&present);
        // Asked for as {0, 800, 600, 0}, reported as windowed with 32 bits. Width and height are
        // the parts of the request that survive.
        EXPECT_EQ(present, (WDisplaySettings{1, 800, 600, WDisplaySettings::kDepth32}));
        EXPECT_EQ(ReadFile("vprefs.dat"), PrefsBytes(1, 800, 600, WDisplaySettings::kDepth32, 1.0f))
            << "saved as what the game shows";
    }
    // The setting is global to the simulated window system, so it is switched off for the tests
    // that expect full screen.
    Win32TestSetDisplay(false);
}

TEST_F(Renderer, AFailedModeChangeRestoresThePreviousModeAndStoresOnlyThat)
{
    WRenderer* renderer = Started();
    ASSERT_EQ(renderer->SelectVideoMode({0, 800, 600, 1}), 1);
    // Queued after the start and the selection, so it strikes the device reset made by the mode
    // change.
    d3d9test::FailNext(d3d9test::Fault::Reset, D3DERR_INVALIDCALL);
    renderer->BeginFrame();
    renderer->EndFrame();

    EXPECT_EQ(Engine::GetCurrentVideoMode(), 0);
    // The failed mode does not stay pending, or the next frame would try it again.
    EXPECT_EQ(renderer->GetPendingVideoMode(), -1);
    EXPECT_FALSE(Window().flags & HbWindowState::kFullScreen);
    EXPECT_EQ(Window().requestedWidth, 640);
    EXPECT_EQ(Window().clientHeight, 480);
    // Getting the old mode back means more than the mode number: window, buffers and the
    // remembered request all have to return to 640x480.
    EXPECT_EQ(renderer->GetViewport()->GetFrameBuffer()->width, 640);
    EXPECT_EQ(renderer->GetRequested(), (WDisplaySettings{1, 640, 480, 1}));
    EXPECT_EQ(ReadFile("vprefs.dat"), PrefsBytes(1, 640, 480, 1, 1.0f))
        << "the file describes the mode in use, never the request that failed";

    // The device still works: the next change goes through.
    ASSERT_EQ(renderer->SelectVideoMode({0, 800, 600, 1}), 1);
    renderer->BeginFrame();
    renderer->EndFrame();
    EXPECT_EQ(Engine::GetCurrentVideoMode(), ModeIndex(800, 600, 32));
    EXPECT_EQ(ReadFile("vprefs.dat"), PrefsBytes(0, 800, 600, 1, 1.0f));
}

TEST_F(Renderer, AMaximisedWindowIsNoLongerMaximisedWhenTheDeviceCannotFollowItOrGoesFullScreen)
{
    WRenderer* renderer = Started();
    HWND window = Window().window;
    renderer->BeginFrame();
    renderer->EndFrame();
    // The player maximises the window.
    Win32TestQueueEvent(Win32ScriptEvent::Maximise);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    ASSERT_TRUE(DWORD(GetWindowLongA(window, GWL_STYLE)) & WS_MAXIMIZE);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    // Confirms that window and device now differ in size, which is what makes the next frame try
    // to reset the device.
    ASSERT_GT(client.right, 640);

    // The device cannot take the new size: the window goes back to the device's, maximised no more.
    d3d9test::FailNext(d3d9test::Fault::Reset, D3DERR_INVALIDCALL);
    renderer->BeginFrame();
    renderer->EndFrame();
    EXPECT_FALSE(DWORD(GetWindowLongA(window, GWL_STYLE)) & WS_MAXIMIZE);
    ASSERT_TRUE(GetClientRect(window, &client));
    // The window gives way to the device here, not the other way round: both are 640x480 again.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // So the next frames draw at the device's size without resetting it again.
    d3d9test::ClearCallLog();
    d3d9test::EnableCallLog(true);
    // Had the sizes still differed, each of these frames would have tried a reset; the count of
    // zero shows that they agree.
    for (int i = 0; i < 2; ++i)
    {
        renderer->BeginFrame();
        renderer->EndFrame();
    }
    d3d9test::EnableCallLog(false);
    EXPECT_EQ(d3d9test::CountCalls("Reset"), 0u);
    EXPECT_EQ(D3D9Device::GetDisplay()->width, 640);

    // Maximised again, then full screen: the window takes the mode's size.
    Win32TestQueueEvent(Win32ScriptEvent::Maximise);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    // Two changes now meet: the maximised window's new size and the full-screen mode waiting to be
    // applied. After the two frames below the mode must have won.
    ASSERT_EQ(renderer->SelectVideoMode({0, 800, 600, 1}), 1);
    for (int i = 0; i < 2; ++i)
    {
        renderer->BeginFrame();
        renderer->EndFrame();
    }
    ASSERT_EQ(Engine::GetCurrentVideoMode(), ModeIndex(800, 600, 32));
    // An exact match with WS_POPUP also shows that WS_MAXIMIZE is gone.
    EXPECT_EQ(DWORD(GetWindowLongA(window, GWL_STYLE)), WS_POPUP);
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(D3D9Device::GetDisplay()->width, 800);
}

// ---- Gamma ------------------------------------------------------------------------------------------------------

TEST_F(Renderer, SavingPreferencesWithAnUnchangedGammaWritesNothing)
{
    WRenderer* renderer = Started();
    // The wanted gamma equals the applied one after a plain start, so there is neither a texture
    // to correct nor a record to write.
    renderer->SaveVideoPrefs();
    EXPECT_FALSE(FileExists("vprefs.dat"));
}

// The gamma table built for a gamma, as a copy.
std::vector<uint8_t> GammaTable(float gamma)
{
    // This rebuilds the one table Image holds, so calling it changes Image's state. A test has to
    // read its textures and Image's gamma before using it.
    Image::BuildGammaTables(gamma);
    const uint8_t* table = Image::GetGammaTable();
    // No table gives an empty vector, which the caller's check for 256 entries turns into a
    // failure instead of a read out of bounds.
    return table ? std::vector<uint8_t>(table, table + 256) : std::vector<uint8_t>();
}

TEST_F(Renderer, ANewGammaCorrectsEveryTextureOnceAndIsSaved)
{
    // The file's gamma decides what has to be undone. With none the new gamma goes straight on;
    // with 2.0 the textures first pass through the table for 1 / 2.0 = 0.5 and then through the
    // one for 1.5.
    struct Case
    {
        const char* name;
        float fileGamma; // 0: no file
        float wanted;
    } cases[] = {{"from 1.0", 0.0f, 2.0f}, {"from the file's 2.0, undone first", 2.0f, 1.5f}};
    // 16-bit textures are corrected too; what they hold comes back within one step of
    // their coarsest channel.
    const struct
    {
        const char* name;
        uint32_t format;
        // One step of the coarsest channel on the 8-bit scale: five bits give 256 / 32 = 8, four
        // bits give 256 / 16 = 16, and eight bits lose nothing.
        int tolerance;
    } formats[] = {{"565", kRasterFormat565, 8},
                   {"1555", kRasterFormat1555, 8},
                   {"4444", kRasterFormat4444, 16},
                   {"8888", kRasterFormat8888, 0}};
    // Four pixels with black, white, a mid grey and a mixed colour. Their alphas all differ, so a
    // correction that touched alpha would be seen.
    const uint8_t original[4][4] = {{0, 0, 0, 255}, {64, 128, 192, 128}, {255, 255, 255, 0}, {128, 128, 128, 77}};
    for (const auto& format : formats)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(format.name) + ", " + c.name);
            // A record that names no mode still brings its gamma.
            if (c.fileGamma > 0.0f)
                WriteFile("vprefs.dat", PrefsBytes(0, 0, 0, 2, c.fileGamma));
            WRenderer* renderer = Started();
            Raster* raster = Raster::Create(4, 1, 0, kRasterTypeTexture | format.format);
            ASSERT_NE(raster, nullptr);
            Image* image = Image::Create(4, 1, 32);
            ASSERT_NE(image, nullptr);
            ASSERT_NE(Image::AllocatePixels(image), nullptr);
            // 16 bytes in one copy, which works because the image is a single row of four 32-bit
            // pixels.
            std::memcpy(image->pixels, original, sizeof(original));
            ASSERT_NE(Raster::SetFromImage(raster, image), nullptr);
            // What the raster holds in its own format, before any correction.
            ASSERT_NE(Image::SetFromRaster(image, raster), nullptr);
            uint8_t before[4][4];
            std::memcpy(before, image->pixels, sizeof(before));
            Texture* texture = Texture::Create(raster);
            ASSERT_NE(texture, nullptr);
            // The correction works through the texture dictionaries, so a texture outside them
            // would stay as it is.
            TextureDictionary::AddTexture(WTextureManager::Instance()->GetDefaultDictionary(), texture);

            // Set the way the options would do it: the wanted value alone changes, and saving does
            // both the correction and the writing.
            renderer->GetPrefs().wantedGamma = c.wanted;
            renderer->SaveVideoPrefs();
            EXPECT_EQ(renderer->GetPrefs().appliedGamma, c.wanted);
            EXPECT_EQ(Image::GetGamma(), c.wanted);
            // The mode part of the record must come back as the renderer holds it, since the gamma
            // is all that was changed.
            const WDisplaySettings settings = renderer->GetPrefs().settings;
            EXPECT_EQ(ReadFile("vprefs.dat"),
                      PrefsBytes(settings.windowed, settings.width, settings.height, settings.depthKind, c.wanted));
            ASSERT_NE(Image::SetFromRaster(image, raster), nullptr);

            // Built after the raster has been read back, as this replaces Image's table. The table
            // for 1.0 stands in when there is nothing to undo, so both cases share the lookup
            // below.
            std::vector<uint8_t> undo = c.fileGamma > 0.0f ? GammaTable(1.0f / c.fileGamma) : GammaTable(1.0f);
            std::vector<uint8_t> apply = GammaTable(c.wanted);
            ASSERT_EQ(undo.size(), 256u);
            ASSERT_EQ(apply.size(), 256u);
            for (int pixel = 0; pixel < 4; ++pixel)
            {
                for (int channel = 0; channel < 3; ++channel)
                {
                    // The value before goes through the undo table and its result through the new
                    // one, in that order, as the renderer would do it.
                    EXPECT_NEAR(image->pixels[pixel * 4 + channel], apply[undo[before[pixel][channel]]],
                                format.tolerance)
                        << pixel << "," << channel;
                }
                EXPECT_EQ(image->pixels[pixel * 4 + 3], before[pixel][3]) << "alpha is not corrected";
            }
            if (c.fileGamma == 0.0f)
            {
                // Index 3 * 4 is the first channel of the last pixel, the mid grey. Without this
                // check a correction that did nothing might stay within the tolerance of the
                // coarse formats.
                EXPECT_GT(std::abs(int(image->pixels[3 * 4]) - int(before[3][0])), 20)
                    << "a gamma of 2.0 moves a mid grey";
            }
            Image::Destroy(image);
            WRenderer::DestroyInstance();
            // The next case may be one without a file, so the record just saved must not be found.
            std::remove("vprefs.dat");
        }
    }
}

// Dark and mid colours on one row: the low bits a 16-bit texture cannot hold are where
// correcting its own pixels back and forth loses most.
constexpr uint8_t kPicture[8][4] = {{66, 49, 41, 255},   {41, 28, 16, 255},   {8, 4, 2, 255},    {20, 90, 12, 255},
                                    {128, 64, 200, 255}, {240, 230, 10, 255}, {33, 33, 33, 255}, {0, 0, 0, 255}};

/// kPicture, or its negative (alpha kept).
void WritePicture(const std::string& path, bool negative = false)
{
    Image* image = Image::Create(8, 1, 32);
    // A fatal assertion leaves only the function it stands in. The test that called the helper
    // goes on, with the failure recorded.
    ASSERT_NE(image, nullptr);
    ASSERT_NE(Image::AllocatePixels(image), nullptr);
    std::memcpy(image->pixels, kPicture, sizeof(kPicture));
    // With negative false the loop does not run at all. Every fourth byte is alpha and is passed
    // over.
    for (size_t i = 0; negative && i < sizeof(kPicture); ++i)
        if (i % 4 != 3)
            image->pixels[i] = uint8_t(255 - image->pixels[i]);
    ASSERT_NE(Png::WriteImage(image, path.c_str()), nullptr) << path;
    Image::Destroy(image);
}

/// A texture's level 0 as 8-bit red, green, blue, alpha.
std::vector<int> Texels(Texture* texture)
{
    // A missing texture or raster gives an empty vector, so a failed load shows as a difference in
    // size instead of a crash.
    Raster* raster = texture ? texture->raster : nullptr;
    if (!raster)
        return {};
    Image* image = Image::Create(raster->width, raster->height, 32);
    std::vector<int> texels;
    if (image && Image::AllocatePixels(image) && Image::SetFromRaster(image, raster))
        for (int32_t y = 0; y < image->height; ++y)
            texels.insert(texels.end(), image->pixels + y * image->stride,
                          image->pixels + y * image->stride + 4 * image->width);
    // Reached whether or not the conversion worked, so the image is freed on both paths.
    if (image)
        Image::Destroy(image);
    return texels;
}

TEST_F(Renderer, AGammaMovedStepByStepGivesTheTexturesAStartWithThatGammaLoads)
{
    // The slider's steps each save the preferences; a 16-bit screen makes 16-bit textures.
    // Pictures of a resource id, of a group's dictionary and of a model loaded into it from a
    // folder of its own (the group's texture read after the model's closes).
    HbResourceManager* resources = HbResourceManager::Instance();
    resources->AddPath("MENU_TEX", "menu.png");
    resources->AddPath("GROUP", "group/group.scr");
    resources->AddPath("MODEL", "model/model.mdl");
    // Four textures found in different ways: one by resource id, two from the group's folder, and
    // one from the model's folder.
    struct Loaded
    {
        Texture* menu = nullptr;
        Texture* wall = nullptr;
        Texture* skin = nullptr;
        Texture* floor = nullptr;
        std::vector<std::vector<int>> Read() const { return {Texels(menu), Texels(wall), Texels(skin), Texels(floor)}; }
    };
    // Both runs load through this one function, so they find the same files in the same order and
    // any difference comes from the gamma.
    auto load = [](Loaded& loaded)
    {
        WTextureManager* textures = WTextureManager::Instance();
        loaded.menu = textures->GetTexture("MENU_TEX");
        textures->BeginDictionary("GROUP", 0);
        loaded.wall = Texture::Read("wall", nullptr);
        // Opened inside the group's and closed before floor is read. The folder to search has to
        // return to the group's at that point, as floor.png exists nowhere else.
        textures->BeginDictionary("MODEL", 1);
        loaded.skin = Texture::Read("skin", nullptr);
        textures->EndDictionary("MODEL");
        loaded.floor = Texture::Read("floor", nullptr);
        textures->EndDictionary("GROUP");
    };

    WriteFile("vprefs.dat", PrefsBytes(0, 640, 480, WDisplaySettings::kDepth16, 1.0f));
    WRenderer* renderer = Started();
    // The rest depends on a 16-bit mode being in use, so a refused mode ends the test here.
    ASSERT_EQ(Engine::GetCurrentVideoMode(), ModeIndex(640, 480, 16));
    std::filesystem::create_directories("group/textures");
    std::filesystem::create_directories("model/textures");
    for (const char* path :
         {"menu.png", "group/textures/wall.png", "model/textures/skin.png", "group/textures/floor.png"})
        WritePicture(path);
    Loaded moved;
    load(moved);
    ASSERT_NE(moved.floor, nullptr);
    // Without this, 32-bit textures could pass the comparison at the end although nothing was lost
    // on the way.
    ASSERT_EQ(moved.skin->raster->depth, 16);
    const std::vector<std::vector<int>> before = moved.Read();
    // Three steps from 1.0 to 1.3. Were each step to correct the texture's own 16-bit pixels,
    // rounding would add up from step to step and the result would differ from a single load at
    // 1.3.
    for (float gamma : {1.1f, 1.2f, 1.3f})
    {
        renderer->GetPrefs().wantedGamma = gamma;
        renderer->SaveVideoPrefs();
    }
    // Read before the renderer is destroyed, since the textures go with it.
    const std::vector<std::vector<int>> after = moved.Read();
    WRenderer::DestroyInstance();

    // A start with the file the steps left.
    ASSERT_EQ(ReadFile("vprefs.dat"), PrefsBytes(0, 640, 480, WDisplaySettings::kDepth16, 1.3f));
    // No preferences are written here: the start takes the gamma of 1.3 that the last step saved.
    Started();
    Loaded restarted;
    load(restarted);
    ASSERT_NE(restarted.floor, nullptr);
    const std::vector<std::vector<int>> reference = restarted.Read();
    const char* const names[] = {"menu", "wall", "skin", "floor"};
    for (size_t t = 0; t < after.size(); ++t)
    {
        SCOPED_TRACE(names[t]);
        // 8 pixels of 4 channels are 32 values. The size check also keeps the loops below from
        // comparing two empty vectors and finding them equal.
        ASSERT_EQ(after[t].size(), sizeof(kPicture));
        // Compared without a tolerance: both ways must lead to the same 16-bit pixels.
        EXPECT_EQ(after[t], reference[t]) << "the same as a start with that gamma";
        int brighter = 0;
        for (size_t i = 0; i < after[t].size(); ++i)
        {
            EXPECT_GE(after[t][i], before[t][i]) << "texel " << i / 4 << " channel " << i % 4;
            brighter += after[t][i] > before[t][i] ? 1 : 0;
        }
        // More than 12 of the 24 colour values have to rise. The alphas are at 255 already and
        // cannot add to the count.
        EXPECT_GT(brighter, 12) << "every channel of the mid colours brightens";
    }
    // The paths are kept by the resource manager, which outlives the renderer, and would otherwise
    // be found by later tests.
    for (const char* id : {"MENU_TEX", "GROUP", "MODEL"})
        resources->RemovePath(id);
}

// A texture's name holds 31 characters: a gamma step reads a longer-named texture again from
// the file it was loaded from, not from the file its cut name would find, and a texture by a
// longer id from that id's file.
TEST_F(Renderer, AGammaStepReadsLongNamedTexturesFromTheirOwnFiles)
{
    // Both this id and the wall's name below are 37 characters long, 6 more than a texture's name
    // can hold.
    const char* const kLongId = "MENU_TEXTURE_WITH_A_VERY_LONG_ID_NAME";
    const std::string kLongName = "wall_of_the_long_courtyard_north_side";
    HbResourceManager* resources = HbResourceManager::Instance();
    resources->AddPath(kLongId, "menu_texture_with_a_long_file_name.png");
    resources->AddPath("GROUP", "group/group.scr");
    // The two pointers are filled in by reference, so the same variables serve the run that is
    // stepped and the one that is started afresh.
    auto load = [&](Texture*& menu, Texture*& wall)
    {
        WTextureManager* textures = WTextureManager::Instance();
        menu = textures->GetTexture(kLongId);
        textures->BeginDictionary("GROUP", 0);
        wall = Texture::Read(kLongName.c_str(), nullptr);
        textures->EndDictionary("GROUP");
    };

    WriteFile("vprefs.dat", PrefsBytes(0, 640, 480, WDisplaySettings::kDepth16, 1.0f));
    WRenderer* renderer = Started();
    std::filesystem::create_directories("group/textures");
    WritePicture("menu_texture_with_a_long_file_name.png");
    WritePicture("group/textures/" + kLongName + ".png");
    // What the wall's cut name would find: another picture.
    WritePicture("group/textures/" + kLongName.substr(0, 31) + ".png", true);
    Texture *menu = nullptr, *wall = nullptr;
    load(menu, wall);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(wall, nullptr);
    renderer->GetPrefs().wantedGamma = 1.3f;
    renderer->SaveVideoPrefs();
    // Copied out as plain numbers, because the pointers are no use once the renderer has been
    // destroyed.
    const std::vector<std::vector<int>> after = {Texels(menu), Texels(wall)};
    WRenderer::DestroyInstance();

    Started();
    // A fresh load at the saved gamma of 1.3 finds the files by their full names and so serves as
    // the reference.
    load(menu, wall);
    ASSERT_NE(wall, nullptr);
    const std::vector<std::vector<int>> reference = {Texels(menu), Texels(wall)};
    EXPECT_EQ(after[0], reference[0]) << "the menu's picture, read again from its id's file";
    EXPECT_EQ(after[1], reference[1]) << "the wall's own picture";
    for (const char* id : {kLongId, "GROUP"})
        resources->RemovePath(id);
}

TEST_F(Renderer, AnInactiveFullScreenWindowCountsFramesButNeitherClearsNorChangesModes)
{
    WriteFile("vprefs.dat", PrefsBytes(0, 800, 600, 1, 1.0f));
    WRenderer* renderer = Started();
    ASSERT_TRUE(Window().flags & HbWindowState::kFullScreen);
    // Pending but not yet applied, so there is a change for the inactive window to hold back.
    ASSERT_EQ(renderer->SelectVideoMode({0, 640, 480, 1}), 1);
    int32_t frames = renderer->GetFrameCounter();

    Window().active = 0;
    // Returning 0 tells the caller not to draw. EndFrame is called all the same and still counts
    // the frame.
    EXPECT_EQ(renderer->BeginFrame(), 0);
    renderer->EndFrame();
    EXPECT_EQ(renderer->GetFrameCounter(), frames + 1);
    EXPECT_EQ(Engine::GetCurrentVideoMode(), ModeIndex(800, 600, 32)) << "the change waits";

    // Active again: the next frame draws and applies it.
    Window().active = 1;
    // The waiting change was not lost while the window was inactive; no second selection is needed
    // for it to be applied.
    EXPECT_EQ(renderer->BeginFrame(), 1);
    renderer->EndFrame();
    EXPECT_EQ(Engine::GetCurrentVideoMode(), ModeIndex(640, 480, 32));
}

} // namespace
} // namespace renderertest
