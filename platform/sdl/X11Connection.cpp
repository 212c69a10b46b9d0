/*
 * Talks to the X server directly through Xlib: which keys are down, what size a window has,
 * whether a window manager runs, and moving a window. The functions that take a window first
 * unwrap it with X11Handles; when that fails they return an empty list or false, or do nothing.
 * The display belongs to SDL, so nothing here closes it. Xlib's error handlers are process-wide:
 * one is installed for good, the other only while WindowProperty runs.
 */
#include "platform/sdl/X11Connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

#include "platform/ProcessExit.h"
#include "platform/Window.h"

namespace platform {

namespace {

// Xlib calls this when the connection is lost and would call exit() itself if it returned, hence
// ExitNow. The name comes from the Display structure, so no request goes to the dead server.
int OnConnectionBroken(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    ExitNow(kExitFailure, "Display lost: the connection to the X server " +
                              std::string(name && *name ? name : "(unknown)") + " is broken.\n");
}

bool X11Handles(SDL_Window* window, Display*& display, ::Window& xwindow) {
    if (!window) return false;
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the structure the caller was built with, so
    // it must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    return display && xwindow;
}

// Xlib's default handler ends the process on an error such as BadWindow; with this one the failed
// request just reports failure to its caller.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The window a property names, or None (also when the window it is read from has gone: a
// manager that ended leaves its stale check window on the root).
::Window WindowProperty(Display* display, ::Window of, Atom property) {
    // Flushes out errors of earlier requests while the previous handler is still in place, so they
    // are not swallowed here.
    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreError);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window result = None;
    if (XGetWindowProperty(display, of, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data) {
        // Xlib hands format 32 items back as longs, even where a long has 64 bits, so the item can
        // be read as a whole Window.
        result = *reinterpret_cast<::Window*>(data);
    }
    if (data) XFree(data);
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

// The virtual key of a key's unshifted symbol; 0 for those without one here. Shift, Ctrl and Alt
// have none: SDL brings them up to date itself when the window gains the focus.
uint32_t VirtualKeyOf(KeySym sym) {
    // Both letter cases give the capital's code: XK_c is XK_a + 2, so it becomes 'A' + 2, which is
    // 'C'.
    if (sym >= XK_a && sym <= XK_z) return uint32_t('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return uint32_t('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return uint32_t('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F12) return uint32_t(VK_F1 + (sym - XK_F1));
    switch (sym) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: return VK_TAB;
    case XK_Return: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Pause: return VK_PAUSE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
    default: return 0;
    }
}

}  // namespace

std::vector<uint32_t> X11KeysDown(SDL_Window* window) {
    std::vector<uint32_t> keys;
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Handles(window, display, xwindow)) return keys;
    char map[32] = {};
    XQueryKeymap(display, map);
    // X keycodes start at 8, and the map holds one bit for each: keycode 38 is bit 6 of byte 4.
    for (int code = 8; code < 256; ++code) {
        if (!(map[code / 8] & (1 << (code % 8)))) continue;
        const uint32_t vk = VirtualKeyOf(XkbKeycodeToKeysym(display, KeyCode(code), 0, 0));
        if (vk) keys.push_back(vk);
    }
    return keys;
}

void EndProcessWhenX11ConnectionBreaks() { XSetIOErrorHandler(OnConnectionBroken); }

bool X11GrantedWindowSize(SDL_Window* window, int& width, int& height) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Handles(window, display, xwindow)) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool X11HasWindowManager(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Handles(window, display, xwindow)) return false;
    // An EWMH manager names its check window on the root, and the check window names itself.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes)) return false;
    const ::Window child = WindowProperty(display, attributes.root, check);
    // A stale id fails here: reading from a destroyed window gives None, which differs from child.
    return child != None && WindowProperty(display, child, check) == child;
}

void X11MoveResizeWindow(SDL_Window* window, int x, int y, int width, int height) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    // X rejects a zero width or height with an error, and a negative one would turn huge as
    // unsigned.
    if (!X11Handles(window, display, xwindow) || width <= 0 || height <= 0) return;
    XMoveResizeWindow(display, xwindow, x, y, unsigned(width), unsigned(height));
    XRaiseWindow(display, xwindow);
    XSync(display, False);
}

}  // namespace platform
