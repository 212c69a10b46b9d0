// The SDL backend's translation of device events, fed through SDL's own queue under the dummy
// video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Letterbox.h"
#include "platform/Window.h"

using namespace platform;

namespace {

// Opens a main window on the SDL backend and records each message its procedure receives. Tests
// push raw SDL events, let DispatchAll carry them through the message queue, and then compare
// m_seen with what the translation should have produced.
class SdlEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver must be chosen before the backend starts SDL's video, or a machine without a
        // display could not run these tests.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ResetWindowSystem();
        SetDisplayBackend(CreateSdlDisplayBackend());
        m_window = CreateMainWindow("RiverEvo", 640, 480, [this](WindowHandle w, const Message& m) {
            // Recorded first and then passed on, so default handling, such as closing the window
            // on WM_CLOSE, still takes place.
            m_seen.push_back(m);
            return DefWindowProc(w, m);
        });
        ASSERT_NE(m_window, nullptr);
        // Messages caused by creating the window are delivered and forgotten here, so that each
        // test counts from an empty list.
        DispatchAll();
        m_seen.clear();
    }
    void TearDown() override { ResetWindowSystem(); }

    void DispatchAll() {
        Message m;
        // Peeking first keeps GetMessage from being called on an empty queue, where it would wait.
        // A false result from GetMessage means quit and ends the loop.
        while (PeekMessage(m)) {
            if (!GetMessage(m)) break;
            DispatchMessage(m);
        }
    }
    static void PushKey(bool down, SDL_Keycode sym, SDL_Scancode scan) {
        SDL_Event e;
        // Zeroing the event leaves fields the test does not set, such as modifiers and repeat, at
        // 0 instead of stack leftovers.
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scan;
        SDL_PushEvent(&e);
    }

    WindowHandle m_window = nullptr;
    std::vector<Message> m_seen;
};

TEST_F(SdlEvents, KeysBecomeVirtualKeys) {
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode scan;
        uint32_t vk;       // in the message
        uint32_t sided;    // in the key table
    };
    // For Shift and Control the message carries the key without its side, while the key table can
    // be asked for either form. The other keys have one code for both.
    const Case cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 'A', 'A'},
        {SDLK_z, SDL_SCANCODE_Z, 'Z', 'Z'},
        {SDLK_7, SDL_SCANCODE_7, '7', '7'},
        {SDLK_F12, SDL_SCANCODE_F12, VK_F12, VK_F12},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT, VK_LSHIFT},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL, VK_RCONTROL},
        {SDLK_KP_4, SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_NUMPAD4},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD, VK_ADD},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR, VK_PRIOR},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE, VK_DELETE},
        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, VK_PAUSE, VK_PAUSE},
        {SDLK_UP, SDL_SCANCODE_UP, VK_UP, VK_UP},
        // A layout without a Latin symbol on the key still gives the letter of its position.
        {0x43F, SDL_SCANCODE_G, 'G', 'G'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        m_seen.clear();
        PushKey(true, c.sym, c.scan);
        // Pumping updates the key table without delivering the message, so the key can be seen as
        // down before the procedure has run. Both messages are then delivered together after the
        // release.
        PumpEvents();
        EXPECT_TRUE(IsKeyDown(c.sided));
        EXPECT_TRUE(IsKeyDown(c.vk));
        PushKey(false, c.sym, c.scan);
        DispatchAll();
        EXPECT_FALSE(IsKeyDown(c.vk));
        // Exactly two messages: a letter key alone gives no WM_CHAR, because characters come from
        // SDL's separate text event.
        ASSERT_EQ(m_seen.size(), 2u);
        EXPECT_EQ(m_seen[0].message, WM_KEYDOWN);
        EXPECT_EQ(m_seen[0].wParam, c.vk);
        EXPECT_EQ(m_seen[1].message, WM_KEYUP);
    }
}

TEST_F(SdlEvents, ControlKeysAndTextGiveCharacters) {
    // Return has no text event of its own here, so its character 13 must come from the key press
    // itself.
    PushKey(true, SDLK_RETURN, SDL_SCANCODE_RETURN);
    SDL_Event text;
    std::memset(&text, 0, sizeof text);
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "a\xC3\xA9");  // "a" and e with acute accent
    SDL_PushEvent(&text);
    DispatchAll();
    // One key message and three characters. The two UTF-8 bytes C3 A9 arrive as the single
    // character E9, not as one message per byte.
    ASSERT_EQ(m_seen.size(), 4u);
    EXPECT_EQ(m_seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(m_seen[1].message, WM_CHAR);
    EXPECT_EQ(m_seen[1].wParam, 13u);
    EXPECT_EQ(m_seen[2].wParam, uint64_t('a'));
    EXPECT_EQ(m_seen[3].wParam, 0xE9u);
}

TEST_F(SdlEvents, MouseAndWindowEvents) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 120;
    e.button.y = 80;
    SDL_PushEvent(&e);
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    SDL_PushEvent(&e);
    // The event keeps its type and only the window action changes; SDL_PushEvent copies the event,
    // so reuse does not disturb the one already queued.
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    DispatchAll();
    // Closing the window may bring further messages after WM_CLOSE, so only the first three are
    // fixed.
    ASSERT_GE(m_seen.size(), 3u);
    EXPECT_EQ(m_seen[0].message, WM_RBUTTONDOWN);
    EXPECT_EQ(GetXLParam(m_seen[0].lParam), 120);
    EXPECT_EQ(GetYLParam(m_seen[0].lParam), 80);
    EXPECT_EQ(m_seen[1].message, WM_ACTIVATE);
    // The high word of WM_ACTIVATE tells that the window is minimized.
    EXPECT_EQ(HiWord(m_seen[1].wParam), 1);
    EXPECT_EQ(m_seen[2].message, WM_CLOSE);
    EXPECT_FALSE(IsWindow(m_window));  // the default procedure closed it
}

// The game draws its frame at the size the client area is set to; whatever the window's size, a
// pointer over a pixel of the scaled picture arrives as that pixel's own position.
TEST_F(SdlEvents, PointerMapsThroughThePicturesScaleAtEveryClientSize) {
    // The SDL window is needed to resize it directly, so it is searched for by its title among the
    // low window ids.
    SDL_Window* sdlWindow = nullptr;
    for (uint32_t id = 1; id < 16 && !sdlWindow; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w && std::strcmp(SDL_GetWindowTitle(w), "RiverEvo") == 0) sdlWindow = w;
    }
    ASSERT_NE(sdlWindow, nullptr);
    const std::pair<int, int> frames[] = {{640, 480}, {800, 600}, {1024, 768}};
    const std::pair<int, int> windows[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}, {1280, 1024}};
    for (const auto& [fw, fh] : frames) {
        // This sets the size of the frame that positions are reported in. The window sizes below
        // are set through SDL itself, and the frame size must not follow them.
        ASSERT_TRUE(SetClientSize(fw, fh));
        int cw = 0, ch = 0;
        ASSERT_TRUE(GetClientSize(cw, ch));
        EXPECT_EQ(cw, fw);
        EXPECT_EQ(ch, fh);
        for (const auto& [ww, wh] : windows) {
            SCOPED_TRACE(std::to_string(fw) + "x" + std::to_string(fh) + " in " + std::to_string(ww) + "x" +
                         std::to_string(wh));
            SDL_SetWindowSize(sdlWindow, ww, wh);
            const Letterbox box = Letterbox::Fit(fw, fh, ww, wh);
            // The corners and the centre of the picture; then a click in the window's far corner, in a bar or not.
            const std::pair<int, int> pixels[] = {{0, 0}, {fw - 1, fh - 1}, {fw / 2, fh / 2}, {fw - 1, 0}};
            for (const auto& [x, y] : pixels) {
                int px = 0, py = 0;
                // The frame pixel is turned into a window position, sent as a pointer event, and
                // must come back as the same pixel.
                box.ToOutput(x, y, px, py);
                SDL_Event e;
                std::memset(&e, 0, sizeof e);
                e.type = SDL_MOUSEMOTION;
                e.motion.x = px;
                e.motion.y = py;
                SDL_PushEvent(&e);
                m_seen.clear();
                DispatchAll();
                // Only the motion may arrive: whatever SDL queued for the resize must not reach
                // the procedure as a message.
                ASSERT_EQ(m_seen.size(), 1u);
                EXPECT_EQ(GetXLParam(m_seen[0].lParam), x);
                EXPECT_EQ(GetYLParam(m_seen[0].lParam), y);
            }
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = ww - 1;
            e.button.y = wh - 1;
            SDL_PushEvent(&e);
            m_seen.clear();
            DispatchAll();
            ASSERT_EQ(m_seen.size(), 1u);
            // A click in a bar is moved to the nearest edge of the picture. With a 640 x 480 frame
            // in 1280 x 720 the picture ends at column 1119, so a click at 1279 still reports 639.
            EXPECT_EQ(GetXLParam(m_seen[0].lParam), fw - 1);
            EXPECT_EQ(GetYLParam(m_seen[0].lParam), fh - 1);
        }
    }
    // A width of zero is refused, as no picture could be scaled from it.
    EXPECT_FALSE(SetClientSize(0, 480));
}

}  // namespace
