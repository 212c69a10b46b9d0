// Ending the process when it cannot go on: a lost display, a termination signal, start-up that
// cannot show its screens.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The exit code of a program that ended because it could not go on.
constexpr int kExitFailure = 1;

// Writes text (when not empty) to stderr and ends the process with code at once. No exit handlers
// and no static destructors run, so nothing waits on a display or a device that is gone.
[[noreturn]] void ExitNow(int code, std::string_view text);

// SIGTERM, SIGINT and SIGHUP: the first asks the window to close at the next pump; a second one,
// or a program still running graceMs after the first, ends the process at once with 128 + the
// signal's number. Installing again only changes the grace.
void InstallTerminationHandlers(uint32_t graceMs);
// True, once, after a termination signal asked for the window to close.
bool TakeTerminationRequest();

}  // namespace platform
