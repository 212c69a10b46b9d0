// What the platform layer keeps for the whole process: its window system, the backends and
// factories installed in place of the real devices, the font folder, the clock and the random
// seed.
#pragma once

namespace platform {

// Everything back as a fresh process has it: the real devices, the system clock, seed 1.
void ResetProcessState();

}  // namespace platform
