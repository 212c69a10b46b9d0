/*
 * Injects keys, clicks and cursor moves into a null display and checks the events that the input
 * manager queues from them. Keys and buttons are queued when the message loop takes their
 * messages, so a test must dispatch before it looks. Cursor movement is noticed only by Update,
 * which posts it one tick later. An event with action 0 is a typed key, a positive action is a
 * press and its negative the release. Taking the events empties the queue, and much of the rest is
 * global state that is reset around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/SessionManager.h"
#include "game/park/SkateSettings.h"
#include "platform/Joystick.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/support/EngineState.h"

using namespace platform;

// Found by argument lookup, so it lives beside InputEvent; internal to this file.
static bool operator==(const InputEvent& a, const InputEvent& b) {
    // The floats are compared exactly, so whole lists are compared only where the values come out
    // exact. Fractional mouse values are checked one by one with a tolerance.
    return a.action == b.action && a.x == b.x && a.y == b.y && a.value == b.value;
}

namespace {

// Spells out the queue for failure messages, since the test framework can't print the struct in a
// readable way.
std::string Describe(const std::vector<InputEvent>& events) {
    std::string s;
    for (const InputEvent& e : events)
        s += "{" + std::to_string(e.action) + ", " + std::to_string(e.x) + ", " +
             std::to_string(e.y) + ", " + std::to_string(e.value) + "} ";
    return s;
}

// A window on the null display with the input manager's hooks installed; device input is
// injected and passes the hooks when the message loop takes it.
class InputManagerTest : public ::testing::Test {
protected:
    // The backends must be in place before the window is created, and the window before the
    // manager that is given its handle. The last two calls throw away whatever start-up has
    // queued, so each test begins with an empty queue.
    void SetUp() override {
        testsupport::ResetEngineState();
        SetClock(&m_clock);
        SetDisplayBackend(CreateNullDisplayBackend());
        SetJoystickBackend(CreateNullJoystickBackend());
        m_window = CreateMainWindow("RiverEvo", 640, 480, [](WindowHandle w, const Message& m) {
            return DefWindowProc(w, m);
        });
        ASSERT_NE(m_window, nullptr);
        input = std::make_unique<CInputMan>();
        EXPECT_EQ(input->Init(nullptr, m_window), 0u);  // no joystick: no timer
        Dispatch();
        Taken();
    }
    void TearDown() override {
        // The manager goes first, while the window and the backends it was set up with are still
        // there.
        input.reset();
        testsupport::ResetEngineState();
    }

    void Dispatch() {
        Message m;
        // The peek guards each GetMessage, so the loop ends when no message is left and does not
        // wait for a new one.
        while (PeekMessage(m)) {
            if (!GetMessage(m)) break;
            DispatchMessage(m);
        }
    }
    // Also called just to discard events that a test does not care about.
    std::vector<InputEvent> Taken() {
        std::vector<InputEvent> out;
        input->TakeEvents(out);
        return out;
    }
    // Writes straight into the manager's table without going through the settings. The position in
    // the table matters, as bindings of one kind fire in that order.
    void Bind(uint32_t kind, uint32_t code, uint32_t action) {
        input->Bindings().push_back({kind, code, action});
    }
    // Press and release are both waiting when the loop starts, so one tap yields the events of
    // both.
    void Tap(uint32_t vk) {
        InjectKeyDown(vk);
        InjectKeyUp(vk);
        Dispatch();
    }
    // Moves the cursor without posting a message; the manager learns of it when it next reads the
    // position.
    void MoveCursorTo(int x, int y) { GetDisplayBackend()->SetCursorPos(x, y); }
    // Ticks until the mouse is still and nothing more is posted.
    void Settle() {
        // Three ticks are needed: the first notes the movement, the second posts it and the third,
        // with the mouse still, releases it.
        for (int i = 0; i < 3; ++i) input->Update();
        Taken();
    }

    ManualClock m_clock;
    WindowHandle m_window = nullptr;
    std::unique_ptr<CInputMan> input;
};

TEST_F(InputManagerTest, HeldKeyQueuesOnePressAndOneRelease) {
    Bind(kDevicePrimaryKey, 'A', 5);
    InjectKeyDown('A');
    InjectKeyDown('A');  // auto-repeats post nothing
    InjectKeyDown('A');
    InjectKeyUp('A');
    Dispatch();
    // The typed event carries the key code 65 and the character 97, a small a. Actions bound to
    // keys have no position and carry -1 in both places. The release adds no typed event.
    const std::vector<InputEvent> expected = {
        {0, 65.0f, 97.0f, 1.0f}, {5, -1.0f, -1.0f, 1.0f}, {-5, -1.0f, -1.0f, 1.0f}};
    const std::vector<InputEvent> got = Taken();
    EXPECT_EQ(got, expected) << Describe(got);
    EXPECT_TRUE(Taken().empty());  // taking empties the queue
}

TEST_F(InputManagerTest, TypedKeyCarriesTheCharacterOfShiftAndCapsLock) {
    struct Case {
        uint32_t vk;
        bool shift, caps;
        float character;
    };
    // Caps Lock and Shift together still give the capital 65, so one does not cancel the other.
    // Shift with 2 gives 64, the at sign. Keys that have no character here, such as F1 and the
    // comma, still queue an event, with character 0.
    const Case cases[] = {
        {'A', false, true, 65}, {'A', false, false, 97}, {'A', true, false, 65},
        {'A', true, true, 65},  {'2', true, false, 64},  {'2', false, false, '2'},
        {'0', true, false, ')'}, {'9', true, false, '('}, {VK_SPACE, false, false, ' '},
        {VK_F1, false, false, 0}, {VK_OEM_COMMA, true, false, 0}, {VK_RETURN, false, false, 13},
        {VK_ESCAPE, true, false, 27}, {VK_BACK, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vk) + (c.shift ? " shift" : "") + (c.caps ? " caps" : ""));
        // Shift is looked at when the key's message passes the hook, so it is held across it.
        if (c.caps) Tap(VK_CAPITAL);
        if (c.shift) InjectKeyDown(VK_SHIFT);
        Dispatch();
        Tap(c.vk);
        if (c.shift) InjectKeyUp(VK_SHIFT);
        Dispatch();
        // Caps Lock is a toggle, so the second tap switches it off again for the next case.
        if (c.caps) Tap(VK_CAPITAL);
        std::vector<InputEvent> typed;
        // Shift and Caps Lock pass the same hook, so only the typed events of the key under test
        // are kept.
        for (const InputEvent& e : Taken())
            if (e.action == 0 && e.x == float(c.vk)) typed.push_back(e);
        ASSERT_EQ(typed.size(), 1u);
        EXPECT_EQ(typed[0].y, c.character);
        EXPECT_EQ(typed[0].value, 1.0f);
    }
}

TEST_F(InputManagerTest, PrimaryThenAlternateBindingsFollowTheTypedKey) {
    Bind(kDeviceAlternateKey, VK_UP, 8);
    Bind(kDevicePrimaryKey, VK_UP, 3);
    Bind(kDevicePrimaryKey, VK_UP, 4);
    Bind(kDeviceMouse, VK_UP, 9);  // another device with the same code: not a key binding
    Tap(VK_UP);
    // The alternate binding was added first but fires last: both primary ones come before it, in
    // table order. The releases keep the same order.
    const std::vector<InputEvent> expected = {
        {0, float(VK_UP), 0.0f, 1.0f}, {3, -1, -1, 1}, {4, -1, -1, 1}, {8, -1, -1, 1},
        {-3, -1, -1, 1},               {-4, -1, -1, 1}, {-8, -1, -1, 1}};
    const std::vector<InputEvent> got = Taken();
    EXPECT_EQ(got, expected) << Describe(got);
}

TEST_F(InputManagerTest, ClicksQueueBoundActionsThenRawLeftButtonEvents) {
    Bind(kDeviceMouse, kMouseLeft, 2);
    Bind(kDeviceMouse, kMouseRight, 6);
    InjectButton(1, true, 100, 50);
    Dispatch();
    EXPECT_EQ(input->buttonDown[0], 1);
    // This tick sees the button down. Without it the release would be held back, and the button
    // would still read as down at the check below.
    input->Update();
    InjectButton(1, false, 110, 60);
    InjectButton(2, true, 5, 6);
    Dispatch();
    EXPECT_EQ(input->buttonDown[0], 0);
    EXPECT_EQ(input->buttonDown[1], 1);
    input->Update();
    InjectButton(2, false, 5, 6);
    Dispatch();
    EXPECT_EQ(input->buttonDown[1], 0);
    // The left button queues its bound action and then a raw event, on the press and on the
    // release alike. The right button has only its bound action.
    const std::vector<InputEvent> expected = {
        {2, 100, 50, 1}, {kInputLeftButtonPressed, 100, 50, 1}, {-2, 110, 60, 1},
        {kInputLeftButtonReleased, 110, 60, 1}, {6, 5, 6, 1}, {-6, 5, 6, 1}};
    const std::vector<InputEvent> got = Taken();
    EXPECT_EQ(got, expected) << Describe(got);
}

// A slow frame may take a whole click at once: the tick after it still sees the button down, the
// one after that sees it up, so a layer that polls the buttons gets the click.
TEST_F(InputManagerTest, AClickWithinOneFrameIsHeldDownForOneTick) {
    InjectButton(1, true, 100, 50);
    InjectButton(1, false, 100, 50);
    Dispatch();
    input->Update();
    EXPECT_EQ(input->buttonDown[0], 1);
    input->Update();
    EXPECT_EQ(input->buttonDown[0], 0);
    // Pressed again before the held release took effect: down until a tick sees the new press go.
    InjectButton(3, true, 1, 1);
    InjectButton(3, false, 1, 1);
    InjectButton(3, true, 1, 1);
    Dispatch();
    // The second press cancels the held release, so the button stays down through both ticks.
    input->Update();
    input->Update();
    EXPECT_EQ(input->buttonDown[2], 1);
    InjectButton(3, false, 1, 1);
    Dispatch();
    // The ticks above have already seen this press, so its release takes effect at once, without
    // another Update.
    EXPECT_EQ(input->buttonDown[2], 0);
}

TEST_F(InputManagerTest, SuspendedInputKeepsOnlyTypedKeysAndRawLeftButtonEvents) {
    Bind(kDevicePrimaryKey, 'Q', 1);
    Bind(kDeviceMouse, kMouseLeft, 2);
    Bind(kDeviceMouse, kMouseRight, 6);
    input->suspended = 1;
    InjectButton(1, true, 30, 40);
    InjectButton(1, false, 31, 41);
    InjectButton(2, true, 30, 40);
    InjectButton(2, false, 30, 40);
    Tap('Q');
    // The bindings of Q and of both buttons stay silent. The raw left button events come first
    // only because the clicks were injected before the key.
    const std::vector<InputEvent> expected = {{kInputLeftButtonPressed, 30, 40, 1},
                                              {kInputLeftButtonReleased, 31, 41, 1},
                                              {0, 'Q', 'q', 1}};
    const std::vector<InputEvent> got = Taken();
    EXPECT_EQ(got, expected) << Describe(got);
    // The right click came and went within one dispatch, so the first tick still sees it down and
    // the second lets it go.
    input->Update();
    input->Update();
    EXPECT_EQ(input->buttonDown[1], 0);  // button state still follows the mouse

    input->suspended = 0;
    Tap('Q');
    // The typed event, the press and the release: the binding works again as soon as the flag is
    // cleared.
    EXPECT_EQ(Taken().size(), 3u);
}

TEST_F(InputManagerTest, TypingSilencesTextKeysButNotOthers) {
    Bind(kDevicePrimaryKey, 'W', 11);
    Bind(kDevicePrimaryKey, VK_LEFT, 12);
    Bind(kDevicePrimaryKey, VK_RETURN, 13);
    Bind(kDevicePrimaryKey, VK_OEM_7, 14);
    input->typing = 1;
    input->suspended = 1;  // typing does not look at the suspended flag
    for (uint32_t vk : {uint32_t('W'), uint32_t(VK_LEFT), uint32_t(VK_RETURN),
                        uint32_t(VK_OEM_7)}) {
        InjectKeyDown(vk);
        Dispatch();
    }
    // W, Return and the quote key are text keys and leave only their typed event. The left arrow
    // is not one, so its action 12 still follows.
    const std::vector<InputEvent> expected = {
        {0, 'W', 'w', 1}, {0, float(VK_LEFT), 0, 1}, {12, -1, -1, 1}, {0, float(VK_RETURN), 13, 1},
        {0, float(VK_OEM_7), 0, 1}};
    const std::vector<InputEvent> got = Taken();
    EXPECT_EQ(got, expected) << Describe(got);
}

TEST_F(InputManagerTest, TextKeysAreTheTypingKeys) {
    // Going through all 256 codes also catches a key that counts as text but should not.
    for (uint32_t vk = 0; vk < 256; ++vk) {
        const bool text = vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE ||
                          vk == VK_DELETE || vk == 188 || vk == 189 || vk == 190 || vk == 191 ||
                          vk == 222 || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z');
        EXPECT_EQ(IsTextKey(vk), text) << vk;
    }
}

TEST_F(InputManagerTest, MouseMotionCodesFollowTheMovementOfEachTick) {
    Bind(kDeviceMouse, kMouseMotionRight, 20);
    Bind(kDeviceMouse, kMouseMotionLeft, 21);
    Bind(kDeviceMouse, kMouseMotionDown, 22);
    MoveCursorTo(300, 200);
    // Lets the jump to the starting point run its course, so that it does not mix with the
    // movements measured below.
    Settle();

    MoveCursorTo(330, 200);  // 30 pixels right: clamped at the full scale of 15
    input->Update();         // the refresh notes the movement...
    EXPECT_TRUE(Taken().empty());
    input->Update();  // ...the next tick posts it
    EXPECT_EQ(Taken(), (std::vector<InputEvent>{{20, 0, 0, 1.0f}}));
    float dx = 0, dy = 0;
    input->GetMouseDelta(dx, dy);
    EXPECT_EQ(dx, 1.0f);
    EXPECT_FLOAT_EQ(input->EvaluateBinding(kDeviceMouse, kMouseMotionRight), 1.0f);
    input->Update();  // a still tick releases it with the old value
    EXPECT_EQ(Taken(), (std::vector<InputEvent>{{-20, 0, 0, 1.0f}}));

    // Half the full scale left and down, then straight to the right.
    MoveCursorTo(330 - 15, 200 + 3);
    input->SetMouseFactors(0.5f, 1.0f);  // 37.5 pixels across, 15 down
    input->Update();
    input->Update();
    std::vector<InputEvent> got = Taken();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].action, 21);
    EXPECT_FLOAT_EQ(got[0].value, 0.4f);
    EXPECT_EQ(got[1].action, 22);
    EXPECT_FLOAT_EQ(got[1].value, 0.2f);
    MoveCursorTo(330, 203);
    // This tick posts the stillness that the last one noted, which releases both actions, and
    // notes the new movement. The next tick posts that movement, hence three events.
    input->Update();
    input->Update();
    got = Taken();
    ASSERT_EQ(got.size(), 3u) << Describe(got);
    EXPECT_EQ(got[0].action, -21);  // the still tick between releases both...
    EXPECT_FLOAT_EQ(got[0].value, 0.4f);
    EXPECT_EQ(got[1].action, -22);
    EXPECT_FLOAT_EQ(got[1].value, 0.2f);
    EXPECT_EQ(got[2].action, 20);  // ...then the new movement presses
    EXPECT_FLOAT_EQ(got[2].value, 0.4f);
}

TEST_F(InputManagerTest, InvertedMouseKeepsTheSensitivityOfItsFactor) {
    Bind(kDeviceMouse, kMouseMotionDown, 22);
    input->SetMouseFactors(0.5f, -0.5f);
    MoveCursorTo(100, 100);
    Settle();
    MoveCursorTo(100, 100 + 15);  // 37.5 pixels are the full scale either way
    input->Update();
    input->Update();
    const std::vector<InputEvent> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    // The minus sign of the factor does not turn the movement into another code or make its value
    // negative. Only its size sets the scale: 15 / 37.5 = 0.4.
    EXPECT_EQ(got[0].action, 22);
    EXPECT_FLOAT_EQ(got[0].value, 0.4f);
}

TEST_F(InputManagerTest, MousePositionsRelativeToTheClientArea) {
    int cx = 0, cy = 0;
    input->GetClientCenter(cx, cy);
    EXPECT_EQ(cx, 320);
    EXPECT_EQ(cy, 240);
    float nx = 1, ny = 1;
    MoveCursorTo(320, 240);
    input->GetNormalizedMousePosition(nx, ny);
    EXPECT_FLOAT_EQ(nx, 0.0f);
    EXPECT_FLOAT_EQ(ny, 0.0f);
    // Both axes are divided by half the width, which keeps the proportions: x is (0 - 320) / 320 =
    // -1 and y is (0 - 240) / 320 = -0.75.
    MoveCursorTo(0, 0);
    input->GetNormalizedMousePosition(nx, ny);
    EXPECT_FLOAT_EQ(nx, -1.0f);
    EXPECT_FLOAT_EQ(ny, -0.75f);
    MoveCursorTo(640, 480);
    int x = 0, y = 0;
    input->GetMousePosition(x, y);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 480);
}

TEST_F(InputManagerTest, LockedMouseStaysInPlaceAndReportsItsMovement) {
    ASSERT_TRUE(IsForegroundWindow());
    MoveCursorTo(320, 240);
    input->Update();
    input->Update();
    input->LockMouse();
    MoveCursorTo(340, 250);
    int x = 0, y = 0;
    // Reading the position is what enforces the lock: it notes the movement of 340 - 320 = 20
    // across and 250 - 240 = 10 down, puts the cursor back and returns the locked place.
    input->GetMousePosition(x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    GetCursorPos(x, y);
    EXPECT_EQ(x, 320);  // the cursor was put back
    EXPECT_EQ(input->motionX, 20);
    EXPECT_EQ(input->motionY, 10);
    // A lock lasts only until the next Update, so it has to be asked for again in each tick that
    // needs it.
    input->Update();  // unlocks
    EXPECT_EQ(input->mouseLocked, 0);

    // Suspended: the cursor is neither held nor moved by the game.
    input->suspended = 1;
    input->LockMouse();
    MoveCursorTo(100, 100);
    input->GetMousePosition(x, y);
    EXPECT_EQ(x, 100);
    input->CenterMouse();
    GetCursorPos(x, y);
    EXPECT_EQ(x, 100);
    input->suspended = 0;
    input->CenterMouse();
    GetCursorPos(x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    // Centring also sets the manager's own idea of where the mouse is, not just the cursor.
    EXPECT_EQ(input->mouseX, 320);
}

TEST_F(InputManagerTest, ActionValuesComeFromEveryBoundDevice) {
    CSkateSettings settings;
    settings.ResetKeyBindings();
    // The manager finds the bindings for action values through this global pointer. It points at a
    // local object, so it is cleared at the end of the test.
    SetSettings(&settings);
    settings.SetKeyBinding(kDevicePrimaryKey, 40, 'J', false);
    settings.SetKeyBinding(kDeviceAlternateKey, 40, 'K', false);
    settings.SetKeyBinding(kDeviceMouse, 40, kMouseMiddle, false);
    EXPECT_EQ(input->GetActionValue(40), 0.0f);
    InjectKeyDown('K');
    Dispatch();
    EXPECT_EQ(input->GetActionValue(40), 1.0f);
    // The key goes up and the middle button goes down in the same dispatch, so the value of 1 that
    // follows can come only from the mouse binding.
    InjectKeyUp('K');
    InjectButton(3, true, 1, 1);
    Dispatch();
    EXPECT_EQ(input->GetActionValue(40), 1.0f);
    // A tick has to see the button down, or its release would be held back and the value below
    // would still be 1.
    input->Update();
    InjectButton(3, false, 1, 1);
    Dispatch();
    EXPECT_EQ(input->GetActionValue(40), 0.0f);
    EXPECT_EQ(input->GetActionValue(100000), 0.0f);  // no such row
    EXPECT_EQ(input->EvaluateBinding(kDeviceMouse, 4), 0.0f);
    EXPECT_EQ(input->EvaluateBinding(7, 1), 0.0f);
    EXPECT_EQ(input->EvaluateBinding(kDeviceJoystick1, 1), 0.0f);  // no joystick at start-up
    SetSettings(nullptr);
}

TEST_F(InputManagerTest, ShutdownRemovesTheHooks) {
    Bind(kDevicePrimaryKey, 'A', 5);
    input->Shutdown();
    EXPECT_TRUE(input->Bindings().empty());
    // Typed keys and raw left button events need no binding, so an empty queue here shows that the
    // hooks are gone and not merely the table.
    Tap('A');
    InjectButton(1, true, 0, 0);
    Dispatch();
    EXPECT_TRUE(Taken().empty());
}

TEST_F(InputManagerTest, HooksServeTheManagerThatInstalledThem) {
    Bind(kDevicePrimaryKey, 'A', 5);
    {
        // This manager never calls Init and so installs no hooks of its own: injected keys keep
        // going to the fixture's manager although the global pointer has moved.
        CInputMan later;  // takes the global pointer
        EXPECT_EQ(GetInputManager(), &later);
        Tap('A');
        EXPECT_EQ(later.QueuedEvents(), 0u);
        EXPECT_EQ(Taken().size(), 3u);
        KeyboardHookProc(0, 'B', 0);  // the global procedures reach the newest manager
        KeyboardHookProc(1, 'B', 0);  // codes other than 0 are not key actions
        // Only the call with code 0 counted, and with no bindings in this manager it leaves just
        // the typed event.
        EXPECT_EQ(later.QueuedEvents(), 1u);
    }
    // The destructor clears the global pointer and does not put the earlier manager back, yet that
    // manager's hooks go on working.
    EXPECT_EQ(GetInputManager(), nullptr);
    Tap('A');
    EXPECT_EQ(Taken().size(), 3u);
}

// The layer that sees what the world hands on.
class RecordingLayer : public CGameActionLayer {
public:
    // The list is borrowed from the test, which reads it after each tick.
    explicit RecordingLayer(std::vector<InputEvent>* seen) : m_seen(seen) {}
    void HandleInput(const InputEvent& e) override { m_seen->push_back(e); }

private:
    std::vector<InputEvent>* m_seen;
};

TEST_F(InputManagerTest, SettingsBindingsReachTheWorldsLayers) {
    CSkateSettings settings;
    settings.ResetKeyBindings();
    const uint32_t tabAction = 7;  // Tab in the default table
    ASSERT_EQ(settings.GetKeyBinding(kDevicePrimaryKey, tabAction), uint32_t(VK_TAB));
    // Fills the manager's binding table from the settings, the step that the other tests replace
    // with Bind.
    settings.ApplyToInputManager(input.get());

    CGameWorld world(nullptr, nullptr);
    // The session's pointer is cleared before the layers are deleted, so that it can't be left
    // pointing at one of them.
    if (CSessionManager* session = world.GetSessionManager()) session->messagePanel = nullptr;
    for (CGameActionLayer* layer : world.layers) delete layer;
    // The pointers are dead after the deletion, so the list is emptied before the recorder goes in
    // as the only layer.
    world.layers.clear();
    std::vector<InputEvent> seen;
    world.AddLayerAtBottom(new RecordingLayer(&seen));
    world.input = input.get();

    InjectKeyDown(VK_TAB);
    Dispatch();
    // The tick takes the queued events from the manager and hands them to the layer in the order
    // they were queued.
    world.Tick(0.033f);
    const std::vector<InputEvent> expected = {{0, float(VK_TAB), 0, 1},
                                              {int32_t(tabAction), -1, -1, 1}};
    EXPECT_EQ(seen, expected) << Describe(seen);
    seen.clear();
    InjectKeyUp(VK_TAB);
    Dispatch();
    world.Tick(0.033f);
    EXPECT_EQ(seen, (std::vector<InputEvent>{{-int32_t(tabAction), -1, -1, 1}})) << Describe(seen);
    // The fixture owns the manager, so the world lets go of it before it is destroyed.
    world.input = nullptr;
}

}  // namespace
