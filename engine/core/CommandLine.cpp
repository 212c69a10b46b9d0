/*
 * Keeps the process command line and its arguments in two globals that both setters replace
 * together, and searches a line for a word followed by a number. The getters return references to
 * those globals, so a later set changes what a held reference reads.
 */
#include "engine/core/CommandLine.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
std::string g_commandLine;
std::string g_arguments;
}  // namespace

void SetProcessCommandLine(std::string_view commandLine) {
    g_commandLine = std::string(commandLine);
    // The arguments are whatever follows the first blank; without a blank they are empty.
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

float NumberAfterWord(const std::string& line, const char* word) {
    const char* p = line.c_str();
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        const size_t length = size_t(p - start);
        // Comparing lengths first keeps word[i] within the word and rules out prefix matches.
        bool same = length == std::strlen(word);
        for (size_t i = 0; same && i < length; ++i) {
            same = std::tolower(static_cast<unsigned char>(start[i])) ==
                   std::tolower(static_cast<unsigned char>(word[i]));
        }
        if (same) {
            // strtof skips the blanks after the word and stops at the first character that doesn't
            // fit: "-w 640 -h" gives 640 for "-w". The first match decides, even when no number
            // follows it and the result is 0.
            return std::strtof(p, nullptr);
        }
    }
    return 0.0f;
}

int32_t WholeNumberAfterWord(const std::string& line, const char* word) {
    // A float beyond the int32 range (or not a number) has no defined conversion.
    const float v = std::trunc(NumberAfterWord(line, word));
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    // INT32_MAX has no exact float, so the test is against 2^31, the first value out of range.
    if (v >= 2147483648.0f) return INT32_MAX;
    return int32_t(v);
}
