// One call that puts the process-wide state of the engine and the platform back to how a fresh
// process finds it once the game has registered itself, so that a test neither sees nor leaves
// what another one did.
#pragma once

namespace testsupport {

// Resets every layer's process state, each layer through its own reset: the command line, then
// the runtime (a running shell shut down through the services still installed, the current
// world, the settings, the debug words and flags, the resource handlers), the render, physics,
// scene and UI layers' hooks and caches, the game's settings, and the platform's window system,
// devices, clock and random seed; then registers the game again. The software texture store and
// the debug output sink are left alone: the first holds images that textures own, the second
// belongs to a live capture.
void ResetEngineState();

}  // namespace testsupport
