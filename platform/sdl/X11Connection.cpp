#include "platform/sdl/X11Connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

#include "platform/ProcessExit.h"

namespace platform {

namespace {

int OnConnectionBroken(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    ExitNow(kExitFailure, "Display lost: the connection to the X server " +
                              std::string(name && *name ? name : "(unknown)") + " is broken.\n");
}

bool X11Handles(SDL_Window* window, Display*& display, Window& xwindow) {
    if (!window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    return display && xwindow;
}

int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The window a property names, or None (also when the window it is read from has gone: a
// manager that ended leaves its stale check window on the root).
Window WindowProperty(Display* display, Window of, Atom property) {
    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreError);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window result = None;
    if (XGetWindowProperty(display, of, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data) {
        result = *reinterpret_cast<Window*>(data);
    }
    if (data) XFree(data);
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

}  // namespace

void EndProcessWhenX11ConnectionBreaks() { XSetIOErrorHandler(OnConnectionBroken); }

bool X11GrantedWindowSize(SDL_Window* window, int& width, int& height) {
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Handles(window, display, xwindow)) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool X11HasWindowManager(SDL_Window* window) {
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Handles(window, display, xwindow)) return false;
    // An EWMH manager names its check window on the root, and the check window names itself.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes)) return false;
    const Window child = WindowProperty(display, attributes.root, check);
    return child != None && WindowProperty(display, child, check) == child;
}

void X11MoveResizeWindow(SDL_Window* window, int x, int y, int width, int height) {
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Handles(window, display, xwindow) || width <= 0 || height <= 0) return;
    XMoveResizeWindow(display, xwindow, x, y, unsigned(width), unsigned(height));
    XRaiseWindow(display, xwindow);
    XSync(display, False);
}

}  // namespace platform
