// The process command line as one text (program path and arguments separated by blanks), as the
// words on it are searched.
#pragma once

#include <string>
#include <string_view>

void SetProcessCommandLine(std::string_view commandLine);
// Joins argv with single blanks.
void SetProcessCommandLine(int argc, const char* const* argv);
const std::string& GetProcessCommandLine();
// The arguments alone (without the program path), as the entry point receives them.
const std::string& GetArgumentsLine();
