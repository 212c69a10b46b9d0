// The X server connection under SDL's x11 video driver.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace platform {

// From now on a broken connection to the X server ends the process at once with kExitFailure
// after a diagnostic, instead of Xlib's exit(), whose clean-up would wait for ever on the dead
// connection.
void EndProcessWhenX11ConnectionBreaks();

// The size the X server really gave the window. SDL takes a full-screen request as granted, but
// without a window manager nobody acts on it and the window keeps its old size. False when the
// window is not an X11 one.
bool X11GrantedWindowSize(SDL_Window* window, int& width, int& height);
// Whether a window manager that follows full-screen requests runs on the window's screen.
bool X11HasWindowManager(SDL_Window* window);
// Places and sizes the window directly (what a window manager would do).
void X11MoveResizeWindow(SDL_Window* window, int x, int y, int width, int height);

// The virtual keys the X server has down now, whichever window has the focus: letters, digits,
// function and editing keys, not Shift, Ctrl or Alt. Empty when the window is not an X11 one.
std::vector<uint32_t> X11KeysDown(SDL_Window* window);

}  // namespace platform
