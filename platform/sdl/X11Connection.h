// The X server connection under SDL's x11 video driver.
#pragma once

namespace platform {

// From now on a broken connection to the X server ends the process at once with kExitFailure
// after a diagnostic, instead of Xlib's exit(), whose clean-up would wait for ever on the dead
// connection.
void EndProcessWhenX11ConnectionBreaks();

}  // namespace platform
