// The process command line as one text (program path and arguments separated by blanks), as the
// words on it are searched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void SetProcessCommandLine(std::string_view commandLine);
// Joins argv with single blanks.
void SetProcessCommandLine(int argc, const char* const* argv);
const std::string& GetProcessCommandLine();
// The arguments alone (without the program path), as the entry point receives them.
const std::string& GetArgumentsLine();

// The number in the token after the word (a whole token, compared without regard to case), read
// as a float; 0 when the word is not there.
float NumberAfterWord(const std::string& line, const char* word);
// The same truncated towards zero, held to the int32 range; a number that is not one gives 0.
int32_t WholeNumberAfterWord(const std::string& line, const char* word);
