#include "engine/core/CommandLine.h"
#include "engine/runtime/Shell.h"
#include "game/startup/GameStartup.h"
#include "platform/ProcessExit.h"

int main(int argc, char** argv) {
    // A termination signal closes the window; a program that has not ended five seconds later
    // (its display hung, a modal box up) is ended at once. The grace leaves an ordered shutdown
    // time to finish on a busy machine.
    platform::InstallTerminationHandlers(5000);
    SetProcessCommandLine(argc, argv);
    RegisterGameWithEngine();
    return WinMain(nullptr, nullptr, GetArgumentsLine().c_str(), 1);
}
