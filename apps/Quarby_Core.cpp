#include "engine/core/CommandLine.h"
#include "engine/runtime/Shell.h"

int main(int argc, char** argv) {
    SetProcessCommandLine(argc, argv);
    return WinMain(nullptr, nullptr, GetArgumentsLine().c_str(), 1);
}
