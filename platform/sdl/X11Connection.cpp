#include "platform/sdl/X11Connection.h"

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

}  // namespace

void EndProcessWhenX11ConnectionBreaks() { XSetIOErrorHandler(OnConnectionBroken); }

}  // namespace platform
