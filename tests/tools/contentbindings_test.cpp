// The content set's key bindings as the game loads them: every key and pad button the set binds
// fires its action (with a pad plugged in, its buttons answer the actions it shares with the
// keyboard and the mouse), and the pad's shoulder and d-pad take the hero's next and previous
// weapon once per press while Q does so only without a pad.
#include "contentset.h"
#include "dinput8testhooks.h"
#include "gamecommands.h"
#include "hbapplication.h"
#include "hbclock.h"
#include "hbcontroller.h"
#include "hbinputaction.h"
#include "hbinputmanager.h"
#include "heroinput.h"
#include "tsheroactor.h"
#include "win32keyboard.h"
#include "win32testhooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct BindLine
{
    std::string context;
    std::string controller;
    std::string action;
    std::string key;
};

/// Records the hero's weapon-list walks and names a candidate each time.
class Host : public HeroInputHost
{
public:
    int32_t CycleWeapon(TsActor*, int32_t direction, std::string* name) override
    {
        walks.push_back(direction);
        *name = direction > 0 ? "NEXT" : "PREVIOUS";
        return 1;
    }
    std::vector<int32_t> walks;
};

fs::path gSet;

class ContentBindings : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        gSet = fs::temp_directory_path() / ("velmoran-bindings-" + std::to_string(getpid()));
        fs::remove_all(gSet);
        ASSERT_EQ(ContentWrite(gSet.string()), "");
    }
    static void TearDownTestSuite() { fs::remove_all(gSet); }

protected:
    void SetUp() override
    {
        GameCommandsReset();
        Win32TestUseScript();
        // Frozen where it is, moved frame by frame.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        Win32TestSetPerformanceCounter(now.QuadPart);
        // The process's application, its window state put back at the end.
        HbWindowState& state = HbApplication::Get()->WindowState();
        mSaved = state;
        state.instance = GetModuleHandleA(nullptr);
        state.desktop = RECT{0, 0, 1024, 768};
        state.active = 1;
        HbRealClock::Instance()->Tick();
    }
    void TearDown() override
    {
        HeroSetInputHost(nullptr);
        HeroInputReset();
        Input().Reset();
        HbApplication::Get()->WindowState() = mSaved;
        Win32TestUseRealPerformanceCounter();
    }

    static HbInputManager& Input() { return *HbInputManager::Instance(); }

    /// The set's commands.scr run as the start does, with a pad plugged in or not.
    void Load(bool pad)
    {
        Input().Reset();
        dinput8test::UseSource(dinput8test::Source::Injected);
        if (pad)
            mPad = dinput8test::AttachPad();
        ASSERT_EQ(Input().InitDirectInput(), 0);
        ASSERT_EQ(Input().ExecuteBindingFile((gSet / "commands.scr").c_str()), 1);
        ASSERT_EQ(Input().IsPadPresent(), pad ? 1 : 0);
    }
    void Frame()
    {
        Win32TestAdvancePerformanceCounter(10000000 / 60);
        HbRealClock::Instance()->Tick();
        Input().Update();
    }
    /// The bind lines of the set's commands.scr, each with the context it is made in.
    static std::vector<BindLine> Lines()
    {
        std::ifstream in(gSet / "commands.scr", std::ios::binary);
        std::vector<BindLine> lines;
        std::string context;
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream words(line);
            std::string verb;
            words >> verb;
            if (verb == "SetCommandContext")
                words >> context;
            else if (verb == "bind")
            {
                BindLine bind{context, "", "", ""};
                words >> bind.controller >> bind.action >> bind.key;
                lines.push_back(bind);
            }
        }
        return lines;
    }
    /// Presses the key or button the line binds for three frames after an idle one; whether its
    /// action (found by name, as the game finds it) fired in any of them.
    bool Fires(const BindLine& bind)
    {
        HbController* controller = Input().GetController(bind.controller == "Paddle1" ? kHbControllerPad1
                                                         : bind.controller == "Mouse" ? kHbControllerMouse
                                                                                      : kHbControllerKeyboard);
        const int32_t code = controller ? controller->GetKeyCode(bind.key.c_str()) : -1;
        EXPECT_GE(code, 0) << "no such key";
        if (code < 0)
            return false;
        auto press = [&](bool down)
        {
            // The mouse's buttons are read from the window system's key state, as the keys are.
            if (bind.controller == "Paddle1")
                dinput8test::SetPadButton(mPad, code, down);
            else
                Win32TestKeyEvent(uint8_t(code), down);
        };
        // Asked every frame, as the game asks: a click is seen once its key was up in a frame.
        auto asked = [&]
        {
            Frame();
            HbInputAction* action = Input().FindAction(bind.action.c_str());
            return action && action->IsTriggered();
        };
        Input().PushCommandContext(bind.context.c_str());
        asked();
        press(true);
        bool fired = false;
        for (int frame = 0; frame < 3; ++frame)
            fired = asked() || fired;
        press(false);
        asked();
        Input().PopCommandContext(bind.context.c_str());
        return fired;
    }

    HbWindowState mSaved;
    uint32_t mPad = 0;
};

TEST_F(ContentBindings, EveryBoundKeyAndPadButtonFiresItsAction)
{
    const std::vector<BindLine> lines = Lines();
    ASSERT_GT(lines.size(), 40u);
    // Without a pad the keyboard's and the mouse's; with one the pad's, which come first.
    for (bool pad : {false, true})
    {
        Load(pad);
        if (HasFatalFailure())
            return;
        size_t tried = 0;
        for (const BindLine& bind : lines)
        {
            if ((bind.controller == "Paddle1") != pad)
                continue;
            ++tried;
            EXPECT_TRUE(Fires(bind)) << bind.controller << " " << bind.action << " " << bind.key << " in "
                                     << bind.context;
        }
        EXPECT_GT(tried, 10u);
    }
}

TEST_F(ContentBindings, ThePadsShoulderAndDpadTakeTheNextAndThePreviousWeaponOncePerPress)
{
    Host host;
    HeroSetInputHost(&host);
    auto* hero = new TsHeroActor();
    hero->AddRef();
    // Held three frames, asked every frame: one walk per press.
    auto hold = [&](auto press)
    {
        press(true);
        for (int frame = 0; frame < 3; ++frame)
        {
            Frame();
            HeroInWeaponSelect(hero);
        }
        press(false);
        Frame();
        HeroInWeaponSelect(hero);
    };
    auto button = [&](int index) { return [&, index](bool down) { dinput8test::SetPadButton(mPad, index, down); }; };
    auto key = [](uint8_t code) { return [code](bool down) { Win32TestKeyEvent(code, down); }; };
    constexpr int kRightTrigger = 5, kDpadLeft = 15;

    Load(true);
    Frame();
    HeroInWeaponSelect(hero);
    hold(button(kRightTrigger));
    EXPECT_EQ(host.walks, (std::vector<int32_t>{1}));
    hold(button(kDpadLeft));
    EXPECT_EQ(host.walks, (std::vector<int32_t>{1, -1}));
    // With a pad Q (CHANGE_WEAPON) is not asked.
    hold(key('Q'));
    EXPECT_EQ(host.walks, (std::vector<int32_t>{1, -1}));

    host.walks.clear();
    HeroInputReset();
    Load(false);
    Frame();
    HeroInWeaponSelect(hero);
    hold(key('Q'));
    EXPECT_EQ(host.walks, (std::vector<int32_t>{1}));
    hero->Release();
}
} // namespace
