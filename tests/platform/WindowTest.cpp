/*
 * Drives the window layer with injected input and checks the messages, key state and display state
 * that come out. Injected records wait until PumpEvents or a message call takes them in; that
 * updates the key state and queues messages, which DispatchMessage then hands to the hooks and the
 * window procedure. Most tests use a fixture with a null display and a manual clock, and compare
 * its ordered log of hook and procedure calls. The window system, the display backend and the
 * clock are global, so each test has to reset them. The last test runs the SDL display under its
 * dummy driver instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Time.h"
#include "platform/Window.h"

using namespace platform;

namespace {

// What the window procedure and the hooks saw, in order.
struct Seen {
    std::string who;  // "proc", "key hook", "mouse hook"
    Message msg;
};

class WindowFixture : public ::testing::Test {
protected:
    // The clock is set first because messages carry its time; one test expects the 5000 given
    // here. The reset comes before the new backend and window so that nothing from an earlier test
    // remains.
    void SetUp() override {
        SetClock(&m_clock);
        m_clock.Set(5000);
        ResetWindowSystem();
        SetDisplayBackend(CreateNullDisplayBackend());
        m_window = CreateMainWindow("RiverEvo", 640, 480, [this](WindowHandle w, const Message& m) {
            m_seen.push_back({"proc", m});
            return DefWindowProc(w, m);
        });
        ASSERT_NE(m_window, nullptr);
        AddKeyboardHook([this](const Message& m) { m_seen.push_back({"key hook", m}); });
        AddMouseHook([this](const Message& m) { m_seen.push_back({"mouse hook", m}); });
        DispatchAll();  // the activation that showing the window brings
        m_seen.clear();
    }
    // The reset runs while m_seen still exists, since the procedure and hooks write to it through
    // this. The clock is then put back because m_clock goes with the fixture.
    void TearDown() override {
        ResetWindowSystem();
        SetClock(nullptr);
    }

    // The message loop's shape: take every waiting message and dispatch it.
    void DispatchAll() {
        Message m;
        // PeekMessage leaves the message in the queue and GetMessage removes it. GetMessage
        // returns false for WM_QUIT, which ends the loop.
        while (PeekMessage(m)) {
            if (!GetMessage(m)) break;
            TranslateMessage(m);
            DispatchMessage(m);
        }
    }

    // Hooks log the same messages as the procedure, so tests that check only what the window
    // received filter them out here.
    std::vector<Seen> ProcOnly() const {
        std::vector<Seen> out;
        for (const Seen& s : m_seen) {
            if (s.who == "proc") out.push_back(s);
        }
        return out;
    }

    ManualClock m_clock;
    WindowHandle m_window = nullptr;
    std::vector<Seen> m_seen;
};

TEST_F(WindowFixture, KeyMessagesPassTheHookBeforeTheProcedure) {
    InjectKeyDown('A');
    InjectChar('a');
    InjectKeyDown('A');  // auto-repeat
    InjectKeyUp('A');
    DispatchAll();

    // Three key messages are logged twice, by hook and procedure, and the character once, because
    // it does not pass the keyboard hook: 3 * 2 + 1 = 7. The single WM_CHAR comes from InjectChar;
    // the repeated key press adds none.
    ASSERT_EQ(m_seen.size(), 7u);
    const std::vector<std::pair<std::string, uint32_t>> order = {
        {"key hook", WM_KEYDOWN}, {"proc", WM_KEYDOWN}, {"proc", WM_CHAR},
        {"key hook", WM_KEYDOWN}, {"proc", WM_KEYDOWN}, {"key hook", WM_KEYUP}, {"proc", WM_KEYUP},
    };
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_seen[i].who, order[i].first);
        EXPECT_EQ(m_seen[i].msg.message, order[i].second);
    }
    const Message& first = m_seen[0].msg;
    EXPECT_EQ(first.wParam, uint64_t('A'));
    // The low word of lParam is the repeat count. The KF_ masks are applied to the whole lParam
    // here, not to its high word.
    EXPECT_EQ(first.lParam & 0xFFFF, 1);
    EXPECT_EQ(first.lParam & KF_REPEAT, 0);
    EXPECT_EQ(first.time, 5000u);
    EXPECT_EQ(m_seen[2].msg.wParam, uint64_t('a'));
    EXPECT_NE(m_seen[3].msg.lParam & KF_REPEAT, 0);  // the repeat flag
    EXPECT_NE(m_seen[5].msg.lParam & KF_UP, 0);
    // On a release this bit tells that the key was down before, so it is set here too.
    EXPECT_NE(m_seen[5].msg.lParam & KF_REPEAT, 0);
}

TEST_F(WindowFixture, SidedModifiersArriveAsGenericKeys) {
    InjectKeyDown(VK_LSHIFT);
    InjectKeyDown(VK_RSHIFT);
    InjectKeyUp(VK_LSHIFT);
    // This pump updates the key state but dispatches nothing. The three Shift messages stay queued
    // and lead the list checked after DispatchAll.
    PumpEvents();
    EXPECT_TRUE(IsKeyDown(VK_SHIFT));  // the right one is still held
    EXPECT_FALSE(IsKeyDown(VK_LSHIFT));
    EXPECT_TRUE(IsKeyDown(VK_RSHIFT));
    InjectKeyUp(VK_RSHIFT);
    InjectKeyDown(VK_RCONTROL);
    InjectKeyDown(VK_LMENU);
    InjectKeyDown('X');
    InjectKeyUp(VK_LMENU);
    InjectKeyUp(VK_RCONTROL);
    DispatchAll();
    EXPECT_FALSE(IsKeyDown(VK_SHIFT));

    std::vector<std::pair<uint32_t, uint64_t>> got;
    for (const Seen& s : ProcOnly()) got.push_back({s.msg.message, s.msg.wParam});
    // With Ctrl held, the press of Alt and the X under it arrive as ordinary key messages, while
    // the release of Alt is still a system one.
    const std::vector<std::pair<uint32_t, uint64_t>> want = {
        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, VK_SHIFT}, {WM_KEYUP, VK_SHIFT}, {WM_KEYUP, VK_SHIFT},
        {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, VK_MENU}, {WM_KEYDOWN, 'X'}, {WM_SYSKEYUP, VK_MENU},
        {WM_KEYUP, VK_CONTROL},
    };
    EXPECT_EQ(got, want);
    // Alt alone, and keys under Alt, are system keys.
    m_seen.clear();
    InjectKeyDown(VK_LMENU);
    InjectKeyDown(VK_F3);
    InjectKeyUp(VK_F3);
    InjectKeyUp(VK_LMENU);
    // F10 is a system key even with Alt released.
    InjectKeyDown(VK_F10);
    DispatchAll();
    std::vector<uint32_t> kinds;
    for (const Seen& s : ProcOnly()) kinds.push_back(s.msg.message);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP,
                                            WM_SYSKEYDOWN}));
    EXPECT_NE(ProcOnly()[1].msg.lParam & KF_ALTDOWN, 0);
}

TEST_F(WindowFixture, AltF4ClosesTheWindowThroughTheDefaultProcedure) {
    InjectKeyDown(VK_F4);  // without Alt: an ordinary key
    InjectKeyUp(VK_F4);
    DispatchAll();
    EXPECT_TRUE(IsWindow(m_window));
    // The right Alt counts as Alt just as the left one does. One DispatchAll carries the whole
    // chain, from the F4 press through WM_CLOSE to WM_DESTROY.
    InjectKeyDown(VK_RMENU);
    InjectKeyDown(VK_F4);
    DispatchAll();
    EXPECT_FALSE(IsWindow(m_window));
    std::vector<uint32_t> kinds;
    for (const Seen& s : ProcOnly()) kinds.push_back(s.msg.message);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_CLOSE,
                                            WM_DESTROY}));
}

TEST_F(WindowFixture, ShowingTheWindowActivatesIt) {
    // SetUp has already consumed the activation of its own window, so this test starts over with a
    // new one.
    ResetWindowSystem();
    SetDisplayBackend(CreateNullDisplayBackend());
    std::vector<uint32_t> kinds;
    WindowHandle w = CreateMainWindow("RiverEvo", 640, 480, [&kinds](WindowHandle h, const Message& m) {
        kinds.push_back(m.message);
        return DefWindowProc(h, m);
    });
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(kinds, std::vector<uint32_t>{WM_CREATE});  // sent at once
    Message m;
    // WM_CREATE reached the procedure inside CreateMainWindow, while the activation waits in the
    // queue. It is taken but never dispatched, so the window counts as foreground without the
    // procedure having seen it.
    ASSERT_TRUE(GetMessage(m));
    EXPECT_EQ(m.message, WM_ACTIVATE);
    EXPECT_EQ(m.wParam, uint64_t(WA_ACTIVE));
    EXPECT_TRUE(IsForegroundWindow());
    DestroyWindow(w);  // before the procedure's captures go
}

TEST_F(WindowFixture, PressedLatchIsReadAndClearedOncePerKey) {
    InjectKeyDown('G');
    InjectKeyUp('G');
    PumpEvents();
    EXPECT_FALSE(IsKeyDown('G'));
    EXPECT_TRUE(WasKeyPressed('G'));
    EXPECT_FALSE(WasKeyPressed('G'));  // the first query took it

    InjectKeyDown('G');
    PumpEvents();
    // Bit 0x8000 means the key is down now, and bit 1 that it was pressed since the last query.
    // The first call clears bit 1, so the second gives 0x8000. WasKeyPressed reads the same latch
    // and finds it already taken.
    EXPECT_EQ(uint16_t(GetAsyncKeyState('G')), 0x8001u);
    EXPECT_EQ(uint16_t(GetAsyncKeyState('G')), 0x8000u);
    EXPECT_FALSE(WasKeyPressed('G'));
    // A key code outside the table answers false.
    EXPECT_FALSE(WasKeyPressed(1000));

    // Key state changes only when events are pumped.
    InjectKeyUp('G');
    EXPECT_TRUE(IsKeyDown('G'));
    PumpEvents();
    EXPECT_FALSE(IsKeyDown('G'));
}

// A key pressed before the window could see it is down from the next pump on, with no message of a
// press nobody saw; its release is an ordinary one.
TEST_F(WindowFixture, AKeyHeldFromBeforeIsDownWithoutAMessage) {
    InputRecord held;
    held.kind = InputRecord::KeyHeld;
    held.key = 'G';
    InjectInput(held);
    PumpEvents();
    EXPECT_TRUE(IsKeyDown('G'));
    // KeyHeld sets the down state but not the pressed latch.
    EXPECT_FALSE(WasKeyPressed('G'));
    DispatchAll();
    EXPECT_TRUE(m_seen.empty());

    InjectKeyUp('G');
    DispatchAll();
    EXPECT_FALSE(IsKeyDown('G'));
    ASSERT_EQ(m_seen.size(), 2u);  // the hook, then the procedure
    EXPECT_EQ(m_seen[1].who, "proc");
    EXPECT_EQ(m_seen[1].msg.message, WM_KEYUP);
}

TEST_F(WindowFixture, LockKeysToggleOnPressNotOnRepeat) {
    EXPECT_FALSE(IsKeyToggled(VK_CAPITAL));
    InjectKeyDown(VK_CAPITAL);
    // A second press without a release is a repeat. If it toggled as well, Caps Lock would be off
    // again at the check below.
    InjectKeyDown(VK_CAPITAL);
    InjectKeyUp(VK_CAPITAL);
    InjectKeyDown(VK_SCROLL);
    InjectKeyUp(VK_SCROLL);
    PumpEvents();
    EXPECT_TRUE(IsKeyToggled(VK_CAPITAL));
    EXPECT_TRUE(IsKeyToggled(VK_SCROLL));
    // A new press after the release toggles it back off.
    InjectKeyDown(VK_CAPITAL);
    InjectKeyUp(VK_CAPITAL);
    PumpEvents();
    EXPECT_FALSE(IsKeyToggled(VK_CAPITAL));
    EXPECT_FALSE(IsKeyToggled('A'));
}

TEST_F(WindowFixture, MouseMessagesCarryClientPositionsAndButtons) {
    InjectMouseMove(100, 200);
    InjectButton(1, true, 101, 202);
    InjectButton(1, false, 102, 203);
    // Button 1 is the left and 2 the right. The right one is never released, so the wheel message
    // below still carries MK_RBUTTON and the key state shows VK_RBUTTON down.
    InjectButton(2, true, 5, 6);
    InputRecord wheel;
    wheel.kind = InputRecord::Wheel;
    wheel.wheel = -1;
    wheel.x = 7;
    wheel.y = 8;
    InjectInput(wheel);
    DispatchAll();

    const std::vector<Seen> proc = ProcOnly();
    ASSERT_EQ(proc.size(), 5u);
    EXPECT_EQ(proc[0].msg.message, WM_MOUSEMOVE);
    EXPECT_EQ(proc[1].msg.message, WM_LBUTTONDOWN);
    EXPECT_EQ(GetXLParam(proc[1].msg.lParam), 101);
    EXPECT_EQ(GetYLParam(proc[1].msg.lParam), 202);
    EXPECT_EQ(proc[1].msg.wParam & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(proc[2].msg.message, WM_LBUTTONUP);
    EXPECT_EQ(proc[3].msg.message, WM_RBUTTONDOWN);
    EXPECT_EQ(proc[4].msg.message, WM_MOUSEWHEEL);
    // One wheel step of -1 becomes -WHEEL_DELTA in the message.
    EXPECT_EQ(GetWheelDelta(proc[4].msg.wParam), -WHEEL_DELTA);
    EXPECT_EQ(proc[4].msg.wParam & MK_RBUTTON, MK_RBUTTON);
    // Each mouse message passed the mouse hook first.
    ASSERT_EQ(m_seen.size(), 10u);
    // Entries come in pairs, the hook at even places and the procedure at odd ones.
    for (size_t i = 0; i < m_seen.size(); i += 2) {
        EXPECT_EQ(m_seen[i].who, "mouse hook");
        EXPECT_EQ(m_seen[i].msg.message, m_seen[i + 1].msg.message);
    }
    EXPECT_TRUE(IsKeyDown(VK_RBUTTON));
    int x = 0, y = 0;
    // The position is that of the last button press; the wheel record's 7, 8 did not move the
    // cursor. SetCursorPos takes effect without a pump.
    GetCursorPos(x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    SetCursorPos(320, 240);
    GetCursorPos(x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
}

TEST_F(WindowFixture, ActivationReportsTheMinimisedFlag) {
    for (InputRecord::Kind kind : {InputRecord::Deactivate, InputRecord::Activate,
                                   InputRecord::Minimize, InputRecord::Restore}) {
        InputRecord r;
        r.kind = kind;
        InjectInput(r);
    }
    // All four records become queued messages before the first one is read.
    PumpEvents();
    std::vector<bool> foreground;
    Message m;
    while (PeekMessage(m)) {
        GetMessage(m);
        DispatchMessage(m);
        foreground.push_back(IsForegroundWindow());
    }
    const std::vector<Seen> proc = ProcOnly();
    ASSERT_EQ(proc.size(), 4u);
    for (const Seen& s : proc) EXPECT_EQ(s.msg.message, WM_ACTIVATE);
    EXPECT_EQ(proc[0].msg.wParam, uint64_t(WA_INACTIVE));
    EXPECT_EQ(proc[1].msg.wParam, uint64_t(WA_ACTIVE));
    // Minimising is a deactivation with 1 in the high word. The other three compare the whole
    // wParam, so their high word must be zero.
    EXPECT_EQ(LoWord(proc[2].msg.wParam), WA_INACTIVE);
    EXPECT_EQ(HiWord(proc[2].msg.wParam), 1);
    EXPECT_EQ(proc[3].msg.wParam, uint64_t(WA_ACTIVE));
    EXPECT_TRUE(IsForegroundWindow());
}

TEST_F(WindowFixture, CloseDestroysTheWindowAndQuitEndsTheLoop) {
    InputRecord close;
    close.kind = InputRecord::Close;
    InjectInput(close);
    Message m;
    // GetMessage takes in the injected record itself, with no PumpEvents before it.
    ASSERT_TRUE(GetMessage(m));
    EXPECT_EQ(m.message, WM_CLOSE);
    DispatchMessage(m);  // the default procedure destroys the window
    EXPECT_FALSE(IsWindow(m_window));
    const std::vector<Seen> proc = ProcOnly();
    ASSERT_EQ(proc.size(), 2u);
    EXPECT_EQ(proc[1].msg.message, WM_DESTROY);
    DestroyWindow(m_window);  // twice: nothing more
    EXPECT_EQ(ProcOnly().size(), 2u);

    PostQuitMessage(3);
    ASSERT_TRUE(PeekMessage(m));
    // The false result marks WM_QUIT, but the message is still filled in, with the exit code in
    // wParam.
    EXPECT_FALSE(GetMessage(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(WindowFixture, CursorDisplayCountHidesBelowZero) {
    IDisplayBackend* backend = GetDisplayBackend();
    EXPECT_TRUE(backend->CursorVisible());
    // The count starts at 0 and the cursor shows while it is not negative, so two hides need two
    // shows: -1, -2, -1, then visible again at 0.
    const std::vector<std::pair<bool, int>> steps = {{false, -1}, {false, -2}, {true, -1}, {true, 0}, {true, 1}};
    const std::vector<bool> visible = {false, false, false, true, true};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ShowCursor(steps[i].first), steps[i].second);
        EXPECT_EQ(backend->CursorVisible(), visible[i]);
    }
}

TEST_F(WindowFixture, TitleFullScreenAndPresentation) {
    EXPECT_EQ(GetWindowTitle(), "RiverEvo");
    SetWindowTitle("Render Time = 1.0ms");
    EXPECT_EQ(GetDisplayBackend()->Title(), "Render Time = 1.0ms");
    int w = 0, h = 0;
    GetClientSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    EXPECT_TRUE(SetFullScreen(true));
    EXPECT_TRUE(IsFullScreen());
    EXPECT_TRUE(GetNullDisplayState()->fullScreen);
    SetFullScreen(false);
    EXPECT_FALSE(IsFullScreen());

    // A 3 x 2 frame with a padded pitch: the padding is not part of the image.
    const uint16_t pixels[] = {0x7C00, 0x03E0, 0x001F, 0xFFFF, 1, 2, 3, 0xFFFF};
    // The pitch is in bytes: 8 bytes hold four pixels, of which three are image, so the 0xFFFF at
    // the end of each row must not reach the frame. A row needs 3 * 2 = 6 bytes, which is why a
    // pitch of 4 is refused.
    EXPECT_TRUE(PresentRgb555(pixels, 3, 2, 8));
    // The pointer is kept across later calls and shows the current counts; refused frames leave
    // the count unchanged.
    const NullDisplayState* st = GetNullDisplayState();
    EXPECT_EQ(st->presentCount, 1);
    EXPECT_EQ(st->frame, (std::vector<uint16_t>{0x7C00, 0x03E0, 0x001F, 1, 2, 3}));
    EXPECT_FALSE(PresentRgb555(pixels, 3, 2, 4));  // pitch shorter than a row
    EXPECT_FALSE(PresentRgb555(nullptr, 3, 2, 8));
    EXPECT_EQ(st->presentCount, 1);

    // A 32-bit frame reaches the null display as its nearest 15-bit colours.
    const uint32_t wide[] = {0xFFFF0000, 0x0000FF00, 0x000000FF, 0, 0x00080808, 0x00070707, 0x00FFFFFF, 0};
    EXPECT_TRUE(PresentXrgb8888(wide, 3, 2, 16));
    EXPECT_EQ(st->presentCount, 2);
    // The values fit keeping the top five bits of each channel: 0x08 gives 1, packed as 0x0421,
    // 0x07 gives 0 and 0xFF gives 31. The top byte of a pixel has no effect. A row needs 3 * 4 =
    // 12 bytes, so the pitch of 8 below is refused.
    EXPECT_EQ(st->frame, (std::vector<uint16_t>{0x7C00, 0x03E0, 0x001F, 0x0421, 0, 0x7FFF}));
    EXPECT_FALSE(PresentXrgb8888(wide, 3, 2, 8));  // pitch shorter than a row
    EXPECT_EQ(st->presentCount, 2);
}

TEST_F(WindowFixture, MessageBoxWithoutDisplayAnswersTheDefault) {
    // The default is the first button unless MB_DEFBUTTON2 picks the second, as it does for No
    // below. The null display records the title and text joined by a colon.
    EXPECT_EQ(MessageBox("Level folder missing", "RiverEvo", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(GetNullDisplayState()->lastMessageBox, "RiverEvo: Level folder missing");
    EXPECT_EQ(MessageBox("Quit?", "RiverEvo", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBox("Done", "RiverEvo", MB_OK), IDOK);
}

TEST_F(WindowFixture, RemovedHooksSeeNothing) {
    int calls = 0;
    const int id = AddKeyboardHook([&calls](const Message&) { ++calls; });
    EXPECT_NE(id, 0);
    InjectKeyDown('Q');
    DispatchAll();
    // The hook saw the press but not the release, so the count stays at 1.
    RemoveHook(id);
    InjectKeyUp('Q');
    DispatchAll();
    EXPECT_EQ(calls, 1);
}

TEST(SdlWindow, OpensUnderTheDummyDriver) {
    // SDL reads this variable when its video starts, so it must be set before the backend is
    // created. It stays set for the rest of the process.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ResetWindowSystem();
    SetDisplayBackend(CreateSdlDisplayBackend());
    int destroyed = 0;
    WindowHandle w = CreateMainWindow("RiverEvo", 640, 480, [&destroyed](WindowHandle h, const Message& m) {
        if (m.message == WM_DESTROY) ++destroyed;
        return DefWindowProc(h, m);
    });
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetDisplayBackend()->Title(), "RiverEvo");
    std::vector<uint16_t> frame(640 * 480, 0x7FFF);
    PresentRgb555(frame.data(), 640, 480, 640 * 2);  // may fail without a renderer; must not crash
    // Without a display the box answers the default at once.
    EXPECT_EQ(MessageBox("text", "RiverEvo", MB_OKCANCEL), IDOK);
    // The window is destroyed while the counter captured by reference is still alive, and its
    // procedure must see WM_DESTROY exactly once.
    DestroyWindow(w);
    EXPECT_EQ(destroyed, 1);
    ResetWindowSystem();
}

}  // namespace
