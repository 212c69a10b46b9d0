// Headless display: nothing is shown; what would have been shown is recorded for tests.
#include <cstring>

#include "platform/Window.h"

namespace platform {

namespace {

// Keeps the window's title, size and cursor as plain values and hands them back as they were set.
// What tests inspect goes into the public state, reached through GetNullDisplayState.
class NullDisplayBackend : public IDisplayBackend {
public:
    NullDisplayState state;

    bool Open(std::string_view title, int clientWidth, int clientHeight) override {
        m_title = std::string(title);
        m_width = clientWidth;
        m_height = clientHeight;
        return true;
    }
    // Nothing is reset, so the recorded state can still be read after closing.
    void Close() override {}
    // There is no input: the callback is not called, and the call returns at once instead of
    // waiting.
    void Poll(std::function<void(const InputRecord&)>, uint32_t) override {}
    void SetTitle(std::string_view title) override { m_title = std::string(title); }
    std::string Title() const override { return m_title; }
    bool SetFullScreen(bool on) override {
        state.fullScreen = on;
        return true;
    }
    void SetBorderless(bool on) override { state.borderless = on; }
    void SetCursorVisible(bool visible) override { m_cursorVisible = visible; }
    bool CursorVisible() const override { return m_cursorVisible; }
    void GetCursorPos(int& x, int& y) override {
        x = m_cursorX;
        y = m_cursorY;
    }
    void SetCursorPos(int x, int y) override {
        m_cursorX = x;
        m_cursorY = y;
    }
    void GetClientSize(int& w, int& h) override {
        w = m_width;
        h = m_height;
    }
    void SetClientSize(int w, int h) override {
        m_width = w;
        m_height = h;
    }
    void Raise() override { state.raised = true; }
    int ShowMessageBox(std::string_view caption, std::string_view text, const int*,
                       const char* const*, int, int) override {
        // Joined as "caption: text", so a test compares one string; each box replaces the one
        // before.
        state.lastMessageBox = std::string(caption) + ": " + std::string(text);
        return -1;  // no display: the caller answers the default
    }
    bool PresentRgb555(const uint16_t* pixels, int width, int height, size_t pitch) override {
        // The recorded frame is packed, with exactly width pixels to a row, whatever the pitch of
        // the source.
        state.frame.resize(size_t(width) * size_t(height));
        const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels);
        // The pitch is in bytes, so rows are stepped through a byte pointer; any padding at the
        // end of a row is left out of the copy.
        for (int y = 0; y < height; ++y, row += pitch) {
            std::memcpy(&state.frame[size_t(y) * size_t(width)], row, size_t(width) * 2);
        }
        state.frameWidth = width;
        state.frameHeight = height;
        ++state.presentCount;
        return true;
    }
    bool PresentXrgb8888(const uint32_t* pixels, int width, int height, size_t pitch) override {
        // Kept as RGB555 like the other format, so tests read one kind of frame from both calls.
        state.frame.resize(size_t(width) * size_t(height));
        const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels);
        for (int y = 0; y < height; ++y, row += pitch) {
            const uint32_t* src = reinterpret_cast<const uint32_t*>(row);
            uint16_t* dst = &state.frame[size_t(y) * size_t(width)];
            // The top five bits of each channel are kept and the unused top byte is masked away:
            // 0x00FF8040 gives 31, 16 and 8, packed as 0x7C00 | 0x200 | 8 = 0x7E08.
            for (int x = 0; x < width; ++x)
                dst[x] = uint16_t(((src[x] >> 9) & 0x7C00) | ((src[x] >> 6) & 0x3E0) | ((src[x] >> 3) & 0x1F));
        }
        state.frameWidth = width;
        state.frameHeight = height;
        ++state.presentCount;
        return true;
    }
    void GetLockToggles(bool& caps, bool& num, bool& scroll) override {
        caps = num = scroll = false;
    }
    std::vector<std::vector<ScreenMode>> ListScreenModes() override { return state.screenModes; }
    bool GetScreenSize(int& w, int& h) override {
        w = state.screenWidth;
        h = state.screenHeight;
        // Both values are written even on failure; the size counts as known only when width and
        // height are positive.
        return w > 0 && h > 0;
    }

private:
    std::string m_title;
    int m_width = 0;
    int m_height = 0;
    bool m_cursorVisible = true;
    int m_cursorX = 0;
    int m_cursorY = 0;
};

}  // namespace

std::unique_ptr<IDisplayBackend> CreateNullDisplayBackend() {
    return std::make_unique<NullDisplayBackend>();
}

NullDisplayState* GetNullDisplayState() {
    // The cast gives null when another kind of display backend, or none, is installed. The state
    // lives inside the backend, so the pointer is good only as long as that object.
    auto* backend = dynamic_cast<NullDisplayBackend*>(GetDisplayBackend());
    return backend ? &backend->state : nullptr;
}

}  // namespace platform
