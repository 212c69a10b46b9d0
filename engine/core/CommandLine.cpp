#include "engine/core/CommandLine.h"

namespace {
std::string g_commandLine;
std::string g_arguments;
}  // namespace

void SetProcessCommandLine(std::string_view commandLine) {
    g_commandLine = std::string(commandLine);
    const size_t blank = g_commandLine.find(' ');
    g_arguments = blank == std::string::npos ? std::string() : g_commandLine.substr(blank + 1);
}

void SetProcessCommandLine(int argc, const char* const* argv) {
    std::string line;
    std::string args;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) continue;
        if (i > 0) line += ' ';
        line += argv[i];
        if (i > 0) {
            if (i > 1) args += ' ';
            args += argv[i];
        }
    }
    g_commandLine = line;
    g_arguments = args;
}

const std::string& GetProcessCommandLine() { return g_commandLine; }
const std::string& GetArgumentsLine() { return g_arguments; }
