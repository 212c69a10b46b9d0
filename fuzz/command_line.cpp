// The game's command line from arbitrary bytes: the words it looks for and the numbers after them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CommandLine.h"
#include "engine/core/Tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Text stops at a NUL, as a command line does.
    std::string line(reinterpret_cast<const char*>(data), size);
    line.resize(line.find('\0') == std::string::npos ? line.size() : line.find('\0'));
    SetProcessCommandLine("Quarby_Core " + line);
    const std::string& args = GetArgumentsLine();
    for (const char* word : {"safemode", "pvs", "rays", "-r", "-n", "childa", "childb", "-l0", "-l19"}) {
        HasTextKey(args.c_str(), word);
        NumberAfterWord(args, word);
        WholeNumberAfterWord(args, word);
    }
    return 0;
}
