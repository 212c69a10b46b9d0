// The window on SDL2: events become InputRecords with Windows virtual keys; RGB555 frames go
// through a streaming texture, scaled to the window keeping their shape between black bars.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/GraphicsDevice.h"
#include "platform/Letterbox.h"
#include "platform/Window.h"
#include "platform/sdl/X11Connection.h"

namespace platform {

namespace {

// The device's name for a display's pixel format.
uint32_t FormatOf(uint32_t sdlFormat) {
    // Formats outside this list, ARGB8888 among them, are reported as Unknown rather than matched
    // to a near one.
    switch (sdlFormat) {
    case SDL_PIXELFORMAT_RGB565: return gfx::Format::R5G6B5;
    case SDL_PIXELFORMAT_RGB555: return gfx::Format::X1R5G5B5;
    case SDL_PIXELFORMAT_RGB444: return gfx::Format::X4R4G4B4;
    case SDL_PIXELFORMAT_RGB24: return gfx::Format::R8G8B8;
    case SDL_PIXELFORMAT_RGB888: return gfx::Format::X8R8G8B8;
    default: return gfx::Format::Unknown;
    }
}

// Goes by the key's position on the keyboard instead of the symbol on it; 0 when there is no
// match. The digit 0 is tested apart because SDL places its scancode after that of 9, not before
// 1.
uint32_t KeyFromScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return '0';
    switch (sc) {
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_1: return VK_NUMPAD1;
    case SDL_SCANCODE_KP_2: return VK_NUMPAD2;
    case SDL_SCANCODE_KP_3: return VK_NUMPAD3;
    case SDL_SCANCODE_KP_4: return VK_NUMPAD4;
    case SDL_SCANCODE_KP_5: return VK_NUMPAD5;
    case SDL_SCANCODE_KP_6: return VK_NUMPAD6;
    case SDL_SCANCODE_KP_7: return VK_NUMPAD7;
    case SDL_SCANCODE_KP_8: return VK_NUMPAD8;
    case SDL_SCANCODE_KP_9: return VK_NUMPAD9;
    default: return 0;
    }
}

// The layout's symbol is tried first and the position only as a fallback. On a French layout the
// key in the US Q position therefore gives 'A', as its symbol says, while a Cyrillic letter has no
// match above and falls through to its position. A result of 0 makes Translate drop the key.
uint32_t KeyFromSdl(const SDL_Keysym& ks) {
    const SDL_Keycode k = ks.sym;
    if (k >= SDLK_a && k <= SDLK_z) return uint32_t('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return uint32_t('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return uint32_t(VK_F1 + (k - SDLK_F1));
    switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT: return VK_LSHIFT;
    case SDLK_RSHIFT: return VK_RSHIFT;
    case SDLK_LCTRL: return VK_LCONTROL;
    case SDLK_RCTRL: return VK_RCONTROL;
    case SDLK_LALT: return VK_LMENU;
    case SDLK_RALT: return VK_RMENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: break;
    }
    // Keypad digits (Num Lock on) and letters of layouts without Latin key symbols.
    return KeyFromScancode(ks.scancode);
}

// The keys Windows marks as extended in its key messages: mainly the right-hand modifiers and the
// navigation block, which share scan codes with other keys there. Only the virtual key is looked
// at, so it must already be the left or right form.
bool IsExtended(uint32_t vk) {
    switch (vk) {
    case VK_RCONTROL: case VK_RMENU: case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_DIVIDE: case VK_NUMLOCK: return true;
    default: return false;
    }
}

// Keys whose down message is followed by a character, as the Windows translation gives them.
uint32_t ControlCharacter(uint32_t vk) {
    // SDL's text events do not carry these characters, so Translate adds them after the key press.
    switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    default: return 0;
    }
}

// Decodes UTF-8 text input into code points (invalid bytes are skipped).
void DecodeUtf8(const char* text, const std::function<void(uint32_t)>& out) {
    // Read as unsigned so that bytes from 0x80 up compare and shift properly. The lead byte gives
    // the top bits and the number of bytes to follow, each adding six bits: C3 A9 starts with 3,
    // and 3 << 6 | 0x29 is 0xE9.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t cp = 0;
        int extra = 0;
        if (*p < 0x80) { cp = *p; }
        else if ((*p & 0xE0) == 0xC0) { cp = *p & 0x1F; extra = 1; }
        else if ((*p & 0xF0) == 0xE0) { cp = *p & 0x0F; extra = 2; }
        else if ((*p & 0xF8) == 0xF0) { cp = *p & 0x07; extra = 3; }
        else { ++p; continue; }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            // The offending byte is not consumed, so it is read again as a possible start. The
            // closing zero fails this test as well, which keeps a sequence cut short from running
            // past the end of the text.
            if ((*p & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (*p & 0x3F);
            ++p;
        }
        // Only characters that fit one 16-bit unit are passed on; an emoji such as U+1F600 is
        // decoded and then dropped.
        if (ok && cp != 0 && cp < 0x10000) out(cp);
    }
}

// Whether an OpenGL renderer draws through a driver that rasterises on the CPU (Mesa's llvmpipe,
// softpipe and swrast, as on machines without a GPU and on virtual X servers).
bool RastersOnCpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    // Comparing six letters covers opengl, opengles and opengles2. Other renderers have no GL
    // driver name to ask for.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    // Fetched through SDL at run time, so the program needs no link to a GL library. The answer
    // comes from the current GL context, so the renderer's own must be current, as when it has
    // just been created.
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned kGlRenderer = 0x1F01;
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    // Searched for inside the name, because drivers add details such as version and vector width
    // around it.
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, cpu)) return true;
    return false;
}

// Three sizes meet here. The client size is the game's own coordinate space, the window size is
// where SDL reports the mouse, and the output size is in pixels. Letterbox converts between them,
// and under X11 the window size is first cut to what the server granted. Open comes first: polling
// and presenting do nothing without a window.
class SdlDisplayBackend : public IDisplayBackend {
public:
    ~SdlDisplayBackend() override { Close(); }

    bool Open(std::string_view title, int clientWidth, int clientHeight) override {
        std::string t(title);
        // Without a window there is nothing to show the player; the reason goes to the log.
        if (!m_videoInit) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                std::fprintf(stderr, "%s: no display: %s\n", t.c_str(), SDL_GetError());
                return false;
            }
            // SDL counts initialisations, so this flag ensures one call for the one
            // SDL_QuitSubSystem in Close.
            m_videoInit = true;
        }
        // A resizable, framed window at the top left, as the game asks for.
        m_window = SDL_CreateWindow(t.c_str(), 0, 0, clientWidth, clientHeight,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
        // Creating a window with GL support fails where there is no GL, so a plain one is tried
        // before giving up.
        if (!m_window) m_window = SDL_CreateWindow(t.c_str(), 0, 0, clientWidth, clientHeight,
                                                   SDL_WINDOW_RESIZABLE);
        if (!m_window) {
            std::fprintf(stderr, "%s: the window could not be opened: %s\n", t.c_str(), SDL_GetError());
            return false;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        // The X11 helpers are used only when SDL really runs on that driver, which can differ from
        // one session to the next.
        m_x11 = driver && std::strcmp(driver, "x11") == 0;
        if (m_x11) EndProcessWhenX11ConnectionBreaks();
        m_width = clientWidth;
        m_height = clientHeight;
        // SDL sends SDL_TEXTINPUT events only while text input is on, and typed characters come
        // from nowhere else.
        SDL_StartTextInput();
        // A key held while the program started is seen from the first pump on.
        NoteKeysHeld([this](const InputRecord& r) { m_pending.push_back(r); });
        return true;
    }

    void Close() override {
        // The texture belongs to the renderer and the renderer to the window, so they go in that
        // order. The pointers are cleared as well, so Close can run again from the destructor and
        // a later Open starts afresh.
        if (m_texture) SDL_DestroyTexture(m_texture);
        m_texture = nullptr;
        if (m_renderer) SDL_DestroyRenderer(m_renderer);
        m_renderer = nullptr;
        // The path was chosen for this window's renderer, so the next window has to choose again.
        m_path = Path::Unchosen;
        m_lastSurface = nullptr;
        m_pending.clear();
        m_heldOutside.clear();
        if (m_window) SDL_DestroyWindow(m_window);
        m_window = nullptr;
        if (m_videoInit) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_videoInit = false;
    }

    // Records go out in a fixed order: those kept since Open, then releases of keys held from
    // outside, then SDL's events. A held key is thus reported before its release.
    void Poll(std::function<void(const InputRecord&)> sink, uint32_t waitMs) override {
        if (!m_window) return;
        for (const InputRecord& r : m_pending) sink(r);
        m_pending.clear();
        NoteKeysReleased(sink);
        SDL_Event e;
        // Only the first event is waited for, up to waitMs; the rest of the queue is then drained
        // without waiting.
        bool have = waitMs ? SDL_WaitEventTimeout(&e, int(waitMs)) != 0 : SDL_PollEvent(&e) != 0;
        while (have) {
            Translate(e, sink);
            have = SDL_PollEvent(&e) != 0;
        }
    }

    void SetTitle(std::string_view title) override {
        if (!m_window) return;
        std::string t(title);
        SDL_SetWindowTitle(m_window, t.c_str());
    }
    std::string Title() const override { return m_window ? SDL_GetWindowTitle(m_window) : ""; }

    bool SetFullScreen(bool on) override {
        if (!m_window) return false;
        // The desktop kind of full screen keeps the display's mode, so the frame is scaled to the
        // screen instead of the screen being switched.
        if (SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
        // Without a window manager nobody acts on the request: the window is placed here.
        if (m_x11 && !X11HasWindowManager(m_window)) {
            SDL_Rect bounds{0, 0, 0, 0};
            if (on) {
                // The display index is negative when SDL cannot tell, and the first display is
                // used then. SDL has already accepted the change at this point, so missing bounds
                // do not make the call fail.
                if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(m_window), 0), &bounds) != 0) return true;
            } else {
                // On the way back the window keeps the size SDL holds for it and goes to the top
                // left, as bounds starts at 0, 0.
                SDL_GetWindowSize(m_window, &bounds.w, &bounds.h);
            }
            X11MoveResizeWindow(m_window, bounds.x, bounds.y, bounds.w, bounds.h);
        }
        return true;
    }
    void SetBorderless(bool on) override {
        if (m_window) SDL_SetWindowBordered(m_window, on ? SDL_FALSE : SDL_TRUE);
    }
    void SetCursorVisible(bool visible) override {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
    bool CursorVisible() const override { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

    // Works from the desktop-wide pointer position, so it also answers while the pointer is
    // outside the window. With the pointer at 500, 300 and the window at 100, 50, the window
    // position is 400, 250, which ToClient then scales to the game's coordinates.
    void GetCursorPos(int& x, int& y) override {
        x = y = 0;
        if (!m_window) return;
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(m_window, &wx, &wy);
        ToClient(gx - wx, gy - wy, x, y);
    }
    // The reverse of ToClient: the game's position is scaled to the window before the pointer is
    // moved there.
    void SetCursorPos(int x, int y) override {
        if (!m_window) return;
        int px = x, py = y;
        WindowBox().ToOutput(x, y, px, py);
        SDL_WarpMouseInWindow(m_window, px, py);
    }
    void GetClientSize(int& w, int& h) override {
        w = m_width;
        h = m_height;
    }
    // Changes only the game's coordinate space, and with it how mouse positions are scaled; the
    // window itself is not resized.
    void SetClientSize(int w, int h) override {
        m_width = w;
        m_height = h;
    }
    void Raise() override {
        if (!m_window) return;
        // A minimised window has to be restored first, since raising alone does not bring it back.
        SDL_RestoreWindow(m_window);
        SDL_RaiseWindow(m_window);
    }

    int ShowMessageBox(std::string_view caption, std::string_view text, const int* ids,
                       const char* const* labels, int count, int defaultIndex) override {
        const char* driver = SDL_GetCurrentVideoDriver();
        // The dummy driver shows nothing and nobody could answer, so the box is reported as not
        // shown.
        if (driver && std::strcmp(driver, "dummy") == 0) return -1;
        SDL_MessageBoxButtonData buttons[3];
        // The array holds three buttons, so further ones are dropped. The caller's defaultIndex
        // must be a valid index into ids, because it is also used for the answer below.
        if (count > 3) count = 3;
        for (int i = 0; i < count; ++i) {
            buttons[i].flags = i == defaultIndex ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
            buttons[i].buttonid = ids[i];
            buttons[i].text = labels[i];
        }
        // SDL wants terminated strings, which a string_view does not promise; the copies must live
        // until the box is closed.
        std::string c(caption), t(text);
        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_INFORMATION;
        data.window = m_window;
        data.title = c.c_str();
        data.message = t.c_str();
        data.numbuttons = count;
        data.buttons = buttons;
        int answer = -1;
        if (SDL_ShowMessageBox(&data, &answer) != 0) return -1;
        // SDL gives -1 when the box is closed without a button, and that counts as the default
        // button. With ids that are not negative, -1 from this method therefore means that no box
        // was shown.
        return answer < 0 ? ids[defaultIndex] : answer;
    }

    bool PresentRgb555(const uint16_t* pixels, int width, int height, size_t pitch) override {
        if (!m_window) return false;
        if (m_path == Path::Unchosen) ChoosePath();
        if (m_path == Path::Surface) {
            // Asked for again at each frame, because SDL replaces the surface when the window
            // changes size and the old pointer is then invalid.
            SDL_Surface* surface = SDL_GetWindowSurface(m_window);
            // None now (the window is changing): this frame is not shown.
            if (!surface || !surface->format) return false;
            if (surface->format->BytesPerPixel == 4) {
                // The table holds a ready pixel for each of the 32768 15-bit colours and is
                // rebuilt only when the surface's format changes, so drawing costs one lookup per
                // pixel.
                if (m_coloursFormat != surface->format->format) {
                    m_colours.resize(32768);
                    for (uint32_t c = 0; c < 32768; ++c) {
                        // Widens 5 bits to 8 by repeating the top bits at the bottom, so both ends
                        // are reached: 0 stays 0, 16 becomes 132 and 31 becomes 255. A plain shift
                        // would stop at 248.
                        auto expand = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
                        m_colours[c] =
                            SDL_MapRGB(surface->format, expand(c >> 10), expand((c >> 5) & 31), expand(c & 31));
                    }
                    m_coloursFormat = surface->format->format;
                }
                return PresentToSurface(surface, width, height, [&](const Letterbox& box, uint32_t* out,
                                                                    size_t outPitch, int ow, int oh, bool bars) {
                    DrawLetterboxed(box, pixels, pitch, m_colours.data(), out, outPitch, ow, oh, bars);
                });
            }
            // A window surface of a kind not drawn here: SDL's software renderer instead.
            m_path = Path::Renderer;
        }
        return PresentThroughRenderer(pixels, SDL_PIXELFORMAT_RGB555, width, height, pitch);
    }

    bool PresentXrgb8888(const uint32_t* pixels, int width, int height, size_t pitch) override {
        if (!m_window) return false;
        if (m_path == Path::Unchosen) ChoosePath();
        if (m_path == Path::Surface) {
            SDL_Surface* surface = SDL_GetWindowSurface(m_window);
            if (!surface || !surface->format) return false;
            const uint32_t f = surface->format->format;
            // Both formats keep red, green and blue in the same bits as the frame, so pixels need
            // no table. For other surfaces the path changes to the renderer and stays so until
            // Close.
            if (f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888)
                return PresentToSurface(surface, width, height, [&](const Letterbox& box, uint32_t* out,
                                                                    size_t outPitch, int ow, int oh, bool bars) {
                    DrawLetterboxed(box, pixels, pitch, out, outPitch, ow, oh, bars);
                });
            m_path = Path::Renderer;
        }
        return PresentThroughRenderer(pixels, SDL_PIXELFORMAT_RGB888, width, height, pitch);
    }

    void GetLockToggles(bool& caps, bool& num, bool& scroll) override {
        const SDL_Keymod mod = SDL_GetModState();
        caps = (mod & KMOD_CAPS) != 0;
        num = (mod & KMOD_NUM) != 0;
        scroll = (mod & KMOD_SCROLL) != 0;
    }

    std::vector<std::vector<ScreenMode>> ListScreenModes() override {
        std::vector<std::vector<ScreenMode>> displays;
        // Takes its own hold on the video subsystem, so modes can be listed before Open. The
        // matching quit at the end leaves an open window alone, because SDL counts the holds.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return displays;
        for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
            // Added before its modes are read, so a display without readable modes still has an
            // empty entry and the positions match SDL's display numbers.
            std::vector<ScreenMode>& modes = displays.emplace_back();
            for (int i = 0; i < SDL_GetNumDisplayModes(d); ++i) {
                SDL_DisplayMode m;
                if (SDL_GetDisplayMode(d, i, &m) == 0)
                    modes.push_back({uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), FormatOf(m.format)});
            }
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return displays;
    }

    bool GetScreenSize(int& w, int& h) override {
        w = h = 0;
        if (!m_window) return false;
        SDL_DisplayMode m;
        // The desktop's mode, not the window's size; a negative display index falls back to the
        // first display.
        if (SDL_GetDesktopDisplayMode(std::max(SDL_GetWindowDisplayIndex(m_window), 0), &m) != 0) return false;
        w = m.w;
        h = m.h;
        return w > 0 && h > 0;
    }

private:
    // The window size SDL believes, limited to what the X server granted when the frame was
    // last presented (asked once a frame, not for every mouse event).
    void GrantedSize(int& w, int& h, bool ask = false) {
        if (ask && m_x11 && !X11GrantedWindowSize(m_window, m_grantedWidth, m_grantedHeight))
            m_grantedWidth = m_grantedHeight = 0;
        // Zero in either field means no limit is known, as off X11 or after a failed query, and
        // the size then passes through unchanged.
        if (m_grantedWidth > 0 && m_grantedHeight > 0) {
            w = std::min(w, m_grantedWidth);
            h = std::min(h, m_grantedHeight);
        }
    }

    // The presentation path the machine has: a GPU renderer where there is a GPU, which scales
    // the frame for nothing; else the frame is scaled straight into the window's own framebuffer,
    // a fraction of the cost of a GL driver rasterising on the CPU or of SDL's generic blitter.
    // A renderer chosen through SDL's hint is taken as it is.
    void ChoosePath() {
        // Set first so that the early returns below keep it; only falling through to the end
        // selects the surface.
        m_path = Path::Renderer;
        const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
        if (chosen && *chosen) {
            m_renderer = SDL_CreateRenderer(m_window, -1, 0);
            if (m_renderer) return;
        } else if (SDL_Renderer* r = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED)) {
            if (!RastersOnCpu(r)) {
                m_renderer = r;
                return;
            }
            // Given back before the window surface is used, since SDL does not allow a renderer
            // and a window surface on the same window.
            SDL_DestroyRenderer(r);
        }
        // The window's own framebuffer (shared memory on X11), not a GL texture behind it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        m_path = Path::Surface;
    }

    bool PresentThroughRenderer(const void* pixels, uint32_t format, int width, int height, size_t pitch) {
        // ChoosePath leaves no renderer when it picks the surface, so one is made here if that
        // path had to be given up later.
        if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!m_renderer) return false;
        // Both Present methods share this texture, so it is made anew when the frame's size or
        // format changes and reused otherwise. If creation fails the pointer stays null and the
        // next frame tries again.
        if (!m_texture || width != m_texWidth || height != m_texHeight || format != m_texFormat) {
            if (m_texture) SDL_DestroyTexture(m_texture);
            m_texture = SDL_CreateTexture(m_renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
            if (!m_texture) return false;
            m_texWidth = width;
            m_texHeight = height;
            m_texFormat = format;
        }
        if (SDL_UpdateTexture(m_texture, nullptr, pixels, int(pitch)) != 0) return false;
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(m_renderer, &ow, &oh) != 0) return false;
        // Fitting to the visible part keeps the picture centred in what the player can see, not in
        // an area the server has cut off.
        VisibleOutput(ow, oh);
        const Letterbox box = Letterbox::Fit(width, height, ow, oh);
        const SDL_Rect target{box.x, box.y, box.width, box.height};
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        // Each frame paints the whole output black before the copy, which is what draws the bars
        // on this path.
        SDL_RenderClear(m_renderer);
        SDL_RenderCopy(m_renderer, m_texture, nullptr, &target);
        SDL_RenderPresent(m_renderer);
        return true;
    }

    using DrawFrame = std::function<void(const Letterbox&, uint32_t*, size_t, int, int, bool)>;
    bool PresentToSurface(SDL_Surface* surface, int width, int height, const DrawFrame& draw) {
        // Draws through the callback straight into the window's pixels. The surface and layout of
        // the last frame are remembered to decide whether the bars must be drawn too.
        int ow = surface->w, oh = surface->h;
        VisibleOutput(ow, oh);
        const Letterbox box = Letterbox::Fit(width, height, ow, oh);
        // The bars are drawn and sent again only when the layout changes.
        const bool changed = surface != m_lastSurface || surface->w != m_lastSurfaceWidth ||
                             surface->h != m_lastSurfaceHeight || box.x != m_lastBox.x || box.y != m_lastBox.y ||
                             box.width != m_lastBox.width || box.height != m_lastBox.height;
        // Failing here leaves the remembered layout untouched, so a change of layout is still seen
        // as one at the next frame.
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
        draw(box, static_cast<uint32_t*>(surface->pixels), size_t(surface->pitch), surface->w,
             std::min(oh, surface->h), changed);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        m_lastSurface = surface;
        m_lastSurfaceWidth = surface->w;
        m_lastSurfaceHeight = surface->h;
        m_lastBox = box;
        // A new layout sends the whole window, bars included; otherwise only the picture's
        // rectangle is sent, which saves copying the unchanged bars.
        if (changed) return SDL_UpdateWindowSurface(m_window) == 0;
        const SDL_Rect picture{box.x, box.y, box.width, box.height};
        return SDL_UpdateWindowSurfaceRects(m_window, &picture, 1) == 0;
    }

    // An output size in pixels limited to the part of the window the server shows.
    void VisibleOutput(int& ow, int& oh) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        int gw = ww, gh = wh;
        // Asking here refreshes the granted size once a frame. WindowBox reuses it for mouse
        // positions, so these match the picture last shown.
        GrantedSize(gw, gh, true);
        if (ww > 0 && wh > 0) {
            // Output pixels and window units can differ, so the limit is applied as a ratio: an
            // output 1600 wide for a window of 800, of which 600 is granted, becomes 1200. The
            // product is taken in 64 bits so that it cannot overflow.
            ow = int(int64_t(ow) * gw / ww);
            oh = int(int64_t(oh) * gh / wh);
        }
    }

    // The client's picture in window coordinates, where mouse positions arrive.
    Letterbox WindowBox() {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        GrantedSize(ww, wh);
        return Letterbox::Fit(m_width, m_height, ww, wh);
    }

    // Window positions to the game's client coordinates (the client keeps its size when the
    // window is resized or full screen; the frame is scaled into it).
    void ToClient(int px, int py, int& x, int& y) { WindowBox().ToFrame(px, py, x, y); }

    // Keys the server has down that were pressed before this window could see the press: SDL
    // never reports them, so they are reported held, and released when the server lets them go.
    void NoteKeysHeld(const std::function<void(const InputRecord&)>& sink) {
        if (!m_x11) return;
        for (uint32_t vk : X11KeysDown(m_window)) {
            // This runs at Open and again at each focus gain, so a key already reported as held
            // must not be reported twice.
            if (std::find(m_heldOutside.begin(), m_heldOutside.end(), vk) != m_heldOutside.end()) continue;
            m_heldOutside.push_back(vk);
            InputRecord r;
            r.kind = InputRecord::KeyHeld;
            r.key = vk;
            sink(r);
        }
    }
    void NoteKeysReleased(const std::function<void(const InputRecord&)>& sink) {
        if (m_heldOutside.empty()) return;
        const std::vector<uint32_t> down = X11KeysDown(m_window);
        // Goes backwards because erasing moves the later entries down; the ones still to be
        // visited keep their places.
        for (size_t i = m_heldOutside.size(); i-- > 0;) {
            const uint32_t vk = m_heldOutside[i];
            if (std::find(down.begin(), down.end(), vk) != down.end()) continue;
            m_heldOutside.erase(m_heldOutside.begin() + ptrdiff_t(i));
            InputRecord r;
            r.kind = InputRecord::KeyUp;
            r.key = vk;
            sink(r);
        }
    }

    // Turns one SDL event into no record, one or several. Events without a counterpart, such as
    // unknown keys and extra mouse buttons, leave without calling sink.
    void Translate(const SDL_Event& e, const std::function<void(const InputRecord&)>& sink) {
        InputRecord r;
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            r.key = KeyFromSdl(e.key.keysym);
            if (!r.key) return;
            r.kind = e.type == SDL_KEYDOWN ? InputRecord::KeyDown : InputRecord::KeyUp;
            r.scanCode = uint32_t(e.key.keysym.scancode) & 0xFF;
            r.extended = IsExtended(r.key);
            // SDL follows this key from here on (a repeat of a key held from outside, say).
            m_heldOutside.erase(std::remove(m_heldOutside.begin(), m_heldOutside.end(), r.key), m_heldOutside.end());
            sink(r);
            if (e.type == SDL_KEYDOWN) {
                // The character follows its key press, the order in which Windows delivers the
                // two. SDL repeats a held key as further key-down events, so Backspace repeats its
                // character as well.
                const uint32_t ch = ControlCharacter(r.key);
                if (ch) {
                    InputRecord c;
                    c.kind = InputRecord::Text;
                    c.character = ch;
                    sink(c);
                }
            }
            break;
        }
        case SDL_TEXTINPUT:
            DecodeUtf8(e.text.text, [&sink](uint32_t cp) {
                InputRecord c;
                c.kind = InputRecord::Text;
                c.character = cp;
                sink(c);
            });
            break;
        case SDL_MOUSEMOTION:
            r.kind = InputRecord::MouseMove;
            ToClient(e.motion.x, e.motion.y, r.x, r.y);
            sink(r);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            r.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputRecord::ButtonDown : InputRecord::ButtonUp;
            // SDL numbers the middle button 2 and the right one 3, so they are renumbered to 1
            // left, 2 right and 3 middle. Side buttons become 0 and are dropped.
            r.button = e.button.button == SDL_BUTTON_LEFT ? 1
                     : e.button.button == SDL_BUTTON_RIGHT ? 2
                     : e.button.button == SDL_BUTTON_MIDDLE ? 3 : 0;
            if (!r.button) return;
            ToClient(e.button.x, e.button.y, r.x, r.y);
            sink(r);
            break;
        case SDL_MOUSEWHEEL: {
            r.kind = InputRecord::Wheel;
            // With a flipped direction, as under natural scrolling, SDL reports the opposite sign;
            // negating it gives the game one meaning for up and down.
            r.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            int mx = 0, my = 0;
            // The position is taken from the mouse state, so the record carries client coordinates
            // like the other mouse records.
            SDL_GetMouseState(&mx, &my);
            ToClient(mx, my, r.x, r.y);
            sink(r);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: r.kind = InputRecord::Activate; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: r.kind = InputRecord::Deactivate; break;
            case SDL_WINDOWEVENT_MINIMIZED: r.kind = InputRecord::Minimize; break;
            case SDL_WINDOWEVENT_RESTORED: r.kind = InputRecord::Restore; break;
            case SDL_WINDOWEVENT_CLOSE: r.kind = InputRecord::Close; break;
            default: return;
            }
            sink(r);
            // Keys pressed while another window had the focus were never sent to this one, so they
            // are looked up once the game knows it is active.
            if (r.kind == InputRecord::Activate) NoteKeysHeld(sink);
            break;
        case SDL_QUIT:
            // Interrupts and the window manager's quit: the same as closing the window.
            r.kind = InputRecord::Close;
            // SDL also sends SDL_QUIT when its last window is asked to close, so one click can
            // yield two Close records and the receiver must accept both.
            sink(r);
            break;
        default:
            break;
        }
    }

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_texWidth = 0;
    uint32_t m_texFormat = 0;
    int m_texHeight = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_videoInit = false;
    bool m_x11 = false;
    enum class Path { Unchosen, Renderer, Surface };
    Path m_path = Path::Unchosen;
    std::vector<uint32_t> m_colours;  // 15-bit colour to the window surface's pixels
    // Zero until the table is first built. Close keeps both, as the table depends only on the
    // format and serves the next window too.
    uint32_t m_coloursFormat = 0;
    // Compared with the current surface but not read through or freed; SDL owns it together with
    // the window.
    SDL_Surface* m_lastSurface = nullptr;
    int m_lastSurfaceWidth = 0;
    int m_lastSurfaceHeight = 0;
    Letterbox m_lastBox;
    int m_grantedWidth = 0;
    int m_grantedHeight = 0;
    std::vector<InputRecord> m_pending;    // reported at the next poll
    std::vector<uint32_t> m_heldOutside;  // keys reported held, whose release SDL will not report
};

}  // namespace

std::unique_ptr<IDisplayBackend> CreateSdlDisplayBackend() {
    return std::make_unique<SdlDisplayBackend>();
}

}  // namespace platform
