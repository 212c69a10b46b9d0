#include "engine/core/CommandLine.h"
#include "launcher/LauncherApp.h"
#include "platform/ProcessExit.h"

int main(int argc, char** argv) {
    // A termination signal closes the window, as the game's does.
    platform::InstallTerminationHandlers(5000);
    SetProcessCommandLine(argc, argv);
    CLauncherShell shell;
    return LauncherMain(shell);
}
