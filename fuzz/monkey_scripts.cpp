// The monkey challenge's scripts from any bytes: a refused part leaves the scripts as they were,
// an accepted one is written back to the very bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/play/MonkeySeeMonkeyDo.h"
#include "platform/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<CMoveScript> scripts(1);
    scripts[0].moveRecords.resize(2);
    std::vector<uint8_t> before;
    WriteMonkeyScripts(scripts, before);
    platform::ByteReader in(data, size);
    if (!ReadMonkeyScripts(in, scripts)) {
        std::vector<uint8_t> after;
        WriteMonkeyScripts(scripts, after);
        if (after != before || in.Ok()) std::abort();
        return 0;
    }
    std::vector<uint8_t> written;
    WriteMonkeyScripts(scripts, written);
    // The reserved word is read past, so only the rest must come back unchanged.
    const size_t used = size - in.Remaining();
    if (written.size() != used || !std::equal(written.begin() + 4, written.end(), data + 4)) std::abort();
    return 0;
}
