// One call that puts the process-wide state of the engine and the platform back to how a fresh
// process finds it once the game has registered itself, so that a test neither sees nor leaves
// what another one did.
#pragma once

namespace testsupport {

// Shuts down a running shell (through the services still installed), then forgets the current
// world and rasterizer, the settings, the debug words and flags, the command line, the hooks and
// sinks tests install, the software rasterizer's state, the random seed, and the window system,
// joysticks, audio device maker and clock; then registers the game again. The software texture
// store and the debug output sink are left alone: the first holds images that textures own, the
// second belongs to a live capture.
void ResetEngineState();

}  // namespace testsupport
