#include "engine/core/CommandLine.h"
#include "engine/runtime/Shell.h"
#include "game/park/GameStartup.h"

int main(int argc, char** argv) {
    SetProcessCommandLine(argc, argv);
    RegisterGameWithEngine();
    return WinMain(nullptr, nullptr, GetArgumentsLine().c_str(), 1);
}
