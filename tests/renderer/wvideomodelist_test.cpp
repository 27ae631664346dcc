// The options menu's sizes and depths, built from the modes of a scripted device: mode 0 and
// unreadable modes skipped, depths other than 16 and 32 adding only their size, the capacity
// of 100, and the present choice.
#include "engine.h"
#include "hbapplication.h"
#include "wvideomodelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace renderertest
{
namespace
{

// A device that only answers the mode requests, from a table the test sets.
struct ScriptedModes
{
    // The device handler is a plain function without an object to carry state, so the script lives
    // in statics. They outlast a test, which is why the fixture's Open sets all three again.
    static std::vector<VideoMode>& Modes()
    {
        static std::vector<VideoMode> modes;
        return modes;
    }
    static int32_t& Unreadable()
    {
        // -1 matches no mode index, so by default the whole table can be read.
        static int32_t index = -1;
        return index;
    }
    static int32_t& Current()
    {
        static int32_t index = 0;
        return index;
    }

    // Single entry point for device requests. The request decides what out points to and whether
    // number is used; 1 means answered and 0 refused, which is also the reply to requests not
    // listed here.
    static int32_t System(int32_t request, void* out, void*, int32_t number)
    {
        switch (request)
        {
        case kDeviceOpen:
        case kDeviceClose:
        case kDeviceStart:
        case kDeviceStop:
            return 1;
        case kDeviceRegister:
            *static_cast<DeviceRecord*>(out) = *Record();
            return 1;
        // Counts the entire table, including mode 0 and the unreadable mode, so skipping those is
        // left to the list under test.
        case kDeviceNumVideoModes:
            *static_cast<int32_t*>(out) = int32_t(Modes().size());
            return 1;
        case kDeviceVideoModeInfo:
            // The range is checked before the table is indexed. The unreadable mode fails in the
            // same way as an index out of range, although it was counted.
            if (number < 0 || number >= int32_t(Modes().size()) || number == Unreadable())
                return 0;
            *static_cast<VideoMode*>(out) = Modes()[size_t(number)];
            return 1;
        // Answered without looking at the table, so the current mode can be one whose details are
        // refused.
        case kDeviceCurrentVideoMode:
            *static_cast<int32_t*>(out) = Current();
            return 1;
        default:
            return 0;
        }
    }
    static const DeviceRecord* Record()
    {
        static const DeviceRecord record = {1.0f,    System,  0.0f,    1.0f,    nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, {}};
        return &record;
    }
    static int32_t Attach() { return 1; }
    static const DeviceDriver* Driver()
    {
        static const DeviceDriver driver = {Attach, Record};
        return &driver;
    }
};

// Tests call Open with a mode table, then Build to fill mList, then FindCurrent where the present
// choice matters. FindCurrent looks its answers up in the filled list, so it has to come last.
class VideoModeList : public ::testing::Test
{
protected:
    void Open(std::vector<VideoMode> modes, int32_t unreadable = -1)
    {
        // The script must be in place before the engine starts, since the device may be asked from
        // then on. The order after that is driver, Init, Open.
        ScriptedModes::Modes() = std::move(modes);
        ScriptedModes::Unreadable() = unreadable;
        ScriptedModes::Current() = 0;
        Engine::SetDriver(ScriptedModes::Driver());
        ASSERT_NE(Engine::Init(nullptr, 0, 0), 0);
        ASSERT_EQ(Engine::Open(&mWindow), 1);
    }
    void TearDown() override
    {
        // A test may have closed and terminated the engine itself, or failed before opening it, so
        // both the engine and its state are checked before Close.
        if (Engine::Current() && Engine::Current()->state == kEngineOpened)
            Engine::Close();
        Engine::Term();
    }

    static std::vector<std::string> SizeNames(const WVideoModeList& list)
    {
        // Copying just the counted part lets one comparison cover count, order and text.
        return std::vector<std::string>(list.sizeNames, list.sizeNames + list.sizeCount);
    }
    static std::vector<std::string> DepthNames(const WVideoModeList& list)
    {
        return std::vector<std::string>(list.depthNames, list.depthNames + list.depthCount);
    }

    // Only its address is used, as the window handed to the engine; the scripted device does not
    // look at it.
    int32_t mWindow = 1;
    WVideoModeList mList = {};
};

// The fourth field is what tells the two helpers apart: 0 here for a windowed mode, 1 below for an
// exclusive full-screen one.
VideoMode Windowed(int32_t width, int32_t height)
{
    return {width, height, 32, 0, 60, 0};
}

VideoMode FullScreen(int32_t width, int32_t height, int32_t depth)
{
    return {width, height, depth, 1, 60, 0};
}

TEST_F(VideoModeList, SizesAndDepthsComeFromTheFullScreenModesInModeOrder)
{
    // 640x480 and 800x600 occur twice, at two depths, and must be listed once. Mode 5 is 24-bit
    // and mode 6, 1280x1024, is the unreadable one.
    Open({Windowed(1600, 1200), FullScreen(640, 480, 16), FullScreen(640, 480, 32), FullScreen(800, 600, 32),
          FullScreen(800, 600, 16), FullScreen(1024, 768, 24), FullScreen(1280, 1024, 32)},
         6);
    WVideoModeList::Build(&mList);
    EXPECT_EQ(SizeNames(mList), (std::vector<std::string>{"640x480", "800x600", "1024x768"}))
        << "mode 0 and the unreadable mode add nothing; a 24-bit mode adds its size only";
    EXPECT_EQ(DepthNames(mList), (std::vector<std::string>{"16", "32"}));
    // The kind belongs to the depth, not to its place in the list: 0 for 16 bits, 1 for 32.
    EXPECT_EQ(mList.depthKinds[0], 0);
    EXPECT_EQ(mList.depthKinds[1], 1);
    EXPECT_EQ(mList.sizes[1].width, 800);
    EXPECT_EQ(mList.sizes[1].height, 600);

    // Building again starts over.
    WVideoModeList::Build(&mList);
    EXPECT_EQ(mList.sizeCount, 3);
    EXPECT_EQ(mList.depthCount, 2);
}

TEST_F(VideoModeList, DepthsKeepTheOrderTheyFirstAppearIn)
{
    Open({Windowed(640, 480), FullScreen(640, 480, 32), FullScreen(640, 480, 16)});
    WVideoModeList::Build(&mList);
    EXPECT_EQ(DepthNames(mList), (std::vector<std::string>{"32", "16"}));
    // With 32 listed first, entry 0 holds kind 1; using the list index as the kind would be wrong
    // here.
    EXPECT_EQ(mList.depthKinds[0], 1);
}

TEST_F(VideoModeList, MoreThanAHundredSizesKeepTheFirstHundred)
{
    // 150 different widths from 320 in steps of 8. The last one kept is i = 99, so 320 + 792 =
    // 1112; the other 50 are dropped without disturbing the first hundred.
    std::vector<VideoMode> modes = {Windowed(640, 480)};
    for (int32_t i = 0; i < 150; ++i)
        modes.push_back(FullScreen(320 + 8 * i, 240, 32));
    Open(modes);
    WVideoModeList::Build(&mList);
    EXPECT_EQ(mList.sizeCount, WVideoModeList::kCapacity);
    EXPECT_STREQ(mList.sizeNames[99], "1112x240");
    EXPECT_EQ(mList.depthCount, 1);
}

TEST_F(VideoModeList, ThePresentChoiceFollowsTheWindowAndTheCurrentMode)
{
    // Gives the sizes 640x480 and 800x600 and the depths 16 and 32, so index 1 below means 800x600
    // or 32 bits. Mode 3 is both.
    Open({Windowed(1024, 768), FullScreen(640, 480, 16), FullScreen(800, 600, 16), FullScreen(800, 600, 32)});
    WVideoModeList::Build(&mList);
    HbWindowState window;
    window.requestedWidth = 800;
    window.requestedHeight = 600;

    // The renderer marks the window full screen when it takes an exclusive mode.
    ScriptedModes::Current() = 3;
    window.flags |= HbWindowState::kFullScreen;
    WVideoModeList::FindCurrent(&mList, window);
    EXPECT_EQ(mList.currentSize, 1);
    EXPECT_EQ(mList.currentDepth, 1);
    EXPECT_EQ(mList.fullScreen, 1);

    // The windowed desktop mode is 32-bit; the window's size is not among the sizes.
    ScriptedModes::Current() = 0;
    window.flags &= ~HbWindowState::kFullScreen;
    window.requestedWidth = 700;
    WVideoModeList::FindCurrent(&mList, window);
    // 700x600 is not listed, so the size falls back to the first entry, while the depth still
    // follows the 32-bit desktop.
    EXPECT_EQ(mList.currentSize, 0);
    EXPECT_EQ(mList.currentDepth, 1);
    EXPECT_EQ(mList.fullScreen, 0);

    // A present mode that cannot be read leaves the first choices.
    ScriptedModes::Current() = 3;
    window.flags |= HbWindowState::kFullScreen;
    ScriptedModes::Unreadable() = 3;
    window.requestedWidth = 800;
    // currentDepth is still 1 from the step before, so the 0 below shows that the call resets it.
    // The full-screen flag and the listed size 800x600 do not help when the mode is unreadable.
    WVideoModeList::FindCurrent(&mList, window);
    EXPECT_EQ(mList.currentSize, 0);
    EXPECT_EQ(mList.currentDepth, 0);
    EXPECT_EQ(mList.fullScreen, 0);
}

TEST_F(VideoModeList, ThePresentChoiceIsTheModeInUseInAWindowAndOnA24BitDesktop)
{
    // The list offers 16 first; the desktop is 24-bit.
    struct Case
    {
        const char* name;
        VideoMode desktop;
        int32_t current;
        bool fullScreenWindow;
        int32_t fullScreen;
        const char* depth;
    };
    // A 24-bit desktop has no entry of its own and maps to 32, not to the first entry, 16. In the
    // second case the current mode is a full-screen one, but the window is not marked full screen
    // and that decides.
    const Case cases[] = {
        {"a window on a 24-bit desktop", {1024, 768, 24, 0, 60, 0}, 0, false, 0, "32"},
        {"a window while the engine keeps a full-screen entry", {1024, 768, 32, 0, 60, 0}, 2, false, 0, "32"},
        {"full screen at 16 bits", {1024, 768, 24, 0, 60, 0}, 1, true, 1, "16"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Open({c.desktop, FullScreen(800, 600, 16), FullScreen(800, 600, 32)});
        WVideoModeList::Build(&mList);
        ASSERT_EQ(DepthNames(mList), (std::vector<std::string>{"16", "32"}));
        ScriptedModes::Current() = c.current;
        HbWindowState window;
        window.requestedWidth = 800;
        window.requestedHeight = 600;
        if (c.fullScreenWindow)
            window.flags |= HbWindowState::kFullScreen;
        WVideoModeList::FindCurrent(&mList, window);
        EXPECT_EQ(mList.fullScreen, c.fullScreen);
        // Compared by name through the index, which ties the choice to the list that the menu
        // shows.
        EXPECT_STREQ(mList.depthNames[mList.currentDepth], c.depth);
        // The next case opens the engine with another desktop mode, so this one has to be shut
        // down completely first.
        Engine::Close();
        Engine::Term();
    }
}

} // namespace
} // namespace renderertest
