// The renderer tests' fixture and the test program's application object.
#include "renderer_fixture.h"

#include "d3d9device.h"
#include "engine.h"
#include "error.h"
#include "hbpack.h"
#include "hbvariable.h"
#include "raster.h"
#include "rasterreadback.h"
#include "win32.h"
#include "win32testhooks.h"
#include "wviewport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace renderertest
{
namespace
{
// The program's one application object: the renderer opens the engine on its window.
class TestApplication : public HbApplication
{
};
// One object serves every test in the program, so its window state outlives each of them; SetUp
// and TearDown both reset it for that reason.
TestApplication gApplication;

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}
} // namespace

d3d9test::AdapterConfig Adapter()
{
    // Built by value from the layer's default, so a test can change its copy before passing it to
    // Construct.
    d3d9test::AdapterConfig adapter = d3d9test::DefaultAdapter();
    adapter.description = "renderer test adapter";
    adapter.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    // The 32-bit 800 x 600 mode is the one entry at 75 Hz; the rest run at 60.
    adapter.modes = {
        {640, 480, 60, D3DFMT_R5G6B5},   {640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5},
        {800, 600, 75, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R8G8B8},
    };
    adapter.clientWidth = 640;
    adapter.clientHeight = 480;
    return adapter;
}

std::string PrefsBytes(int32_t windowed, int32_t width, int32_t height, int32_t depthKind, float gamma)
{
    // The float's bits are copied, not converted: a gamma of 1.0 becomes the word 0x3F800000.
    uint32_t gammaBits;
    std::memcpy(&gammaBits, &gamma, sizeof(gammaBits));
    std::string bytes;
    // Each word goes out low byte first by shifting, whatever the host's byte order. A width of
    // 640 (0x280) gives 80 02 00 00.
    for (uint32_t word : {uint32_t(windowed), uint32_t(width), uint32_t(height), uint32_t(depthKind), gammaBits})
        for (int i = 0; i < 4; ++i)
            bytes += char(uint8_t(word >> (8 * i)));
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal assertion leaves this helper, not the calling test, which carries on unless it
    // checks for failures.
    ASSERT_NE(file, nullptr) << path;
    // Empty input still leaves a file of zero length, because opening it for writing has already
    // created or truncated it.
    if (!bytes.empty())
    {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

std::string ReadFile(const std::string& path)
{
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char buffer[256];
    size_t n = 0;
    // Reads until nothing more arrives: a file of 600 bytes comes in as 256, 256 and 88.
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

void RendererTest::SetUp()
{
    // The final 0 keeps a video driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    d3d9test::ResetAll();
    Win32TestUseScript();
    HbVariableClearAllForTest();

    char buffer[4096];
    mPreviousDirectory = getcwd(buffer, sizeof(buffer)) ? buffer : ".";
    std::string pattern = (std::filesystem::temp_directory_path() / "renderer_test_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    mDirectory = name.data();
    // From here relative paths land in the test's own directory.
    ASSERT_EQ(chdir(mDirectory.c_str()), 0);

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = "RendererTest";
    RegisterClassA(&windowClass);
    RECT rect = {0, 0, 640, 480};
    // This grows the client rectangle to the outer one and can move its left and top below 0, so
    // the size passed on is the difference of the edges.
    AdjustWindowRect(&rect, HbWindowState::kDefaultStyle, FALSE);
    mWindow = CreateWindowExA(0, "RendererTest", "renderer test", HbWindowState::kDefaultStyle, 0, 0,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mWindow, nullptr);
    // Comes last because it works on mWindow.
    ResetWindowState();
}

void RendererTest::ResetWindowState()
{
    RECT rect = {0, 0, 640, 480};
    AdjustWindowRect(&rect, HbWindowState::kDefaultStyle, FALSE);
    SetWindowLongA(mWindow, GWL_STYLE, LONG(HbWindowState::kDefaultStyle));
    SetWindowPos(mWindow, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
    HbWindowState& window = Window();
    // Replacing the whole structure first drops whatever a test left in fields not set below.
    window = HbWindowState{};
    window.window = mWindow;
    window.requestedWidth = 640;
    window.requestedHeight = 480;
    window.clientWidth = 640;
    window.clientHeight = 480;
}

void RendererTest::TearDown()
{
    // The renderer goes first, while its window still exists.
    WRenderer::DestroyInstance();
    EXPECT_EQ(Engine::Current() ? Engine::Current()->state : 0, int32_t(kEngineNotInitialised))
        << "destroying the renderer terminates the engine";
    Error error;
    Error::Get(&error);
    D3D9Device::SetMultithreaded(0);
    D3D9Device::SetRefreshRate(0xFFFFFFFF);
    if (mWindow)
        DestroyWindow(mWindow);
    Window() = HbWindowState{};
    HbPackSet* packs = HbPackSet::Instance();
    // Ends when nothing is mounted, so it relies on each call lowering the count.
    while (packs && packs->GetMountedCount() > 0)
        packs->Unmount(nullptr);
    if (packs)
        packs->SetEnabled(0);
    HbVariableClearAllForTest();
    d3d9test::ResetAll();
    Win32TestUseScript();
    // The process leaves the directory before it is deleted.
    EXPECT_EQ(chdir(mPreviousDirectory.c_str()), 0);
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(mDirectory, ignored);
}

HbWindowState& RendererTest::Window()
{
    return gApplication.WindowState();
}

WRenderer* RendererTest::Construct(std::vector<d3d9test::AdapterConfig> adapters)
{
    // Adapters and the free-list variable must be in place before Instance, which opens the
    // engine.
    d3d9test::SetAdapters(std::move(adapters));
    if (mNoEngineFreeLists)
        HbSetBoolVariable("USEENGINEFREELISTS", 0);
    return WRenderer::Instance();
}

WRenderer* RendererTest::Started(std::vector<d3d9test::AdapterConfig> adapters)
{
    WRenderer* renderer = Construct(std::move(adapters));
    // A function returning a value cannot use a fatal assertion, hence the separate null check.
    EXPECT_NE(renderer, nullptr);
    if (renderer)
    {
        EXPECT_EQ(renderer->Start(Window()), 1);
    }
    return renderer;
}

int32_t RendererTest::ModeIndex(int32_t width, int32_t height, int32_t depth)
{
    int32_t count = Engine::GetNumVideoModes();
    // Index 0 is passed over, so a match there is not reported.
    for (int32_t index = 1; index < count; ++index)
    {
        VideoMode mode{};
        // Refresh rate is not compared; the first mode with this size and depth wins.
        if (Engine::GetVideoModeInfo(&mode, index) && mode.width == width && mode.height == height &&
            mode.depth == depth)
            return index;
    }
    return -1;
}

std::vector<uint32_t> RendererTest::ReadViewport(int32_t* width, int32_t* height)
{
    Raster* raster = WRenderer::Instance()->GetViewport()->GetFrameBuffer();
    *width = raster->width;
    *height = raster->height;
    return framecheck::ReadRaster(raster);
}

} // namespace renderertest
