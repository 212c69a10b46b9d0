// Container files of any bytes through the file loader: whole file and entries 0..3. The input goes
// into one small temporary file, rewritten in place each run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/FileLoader.h"
#include "fuzz/ScratchFile.h"

namespace {

const std::string& ScratchFile() { return fuzzsupport::ScratchFile("container", ".mob"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzsupport::Store(ScratchFile(), data, size)) return 0;
    CFileLoader whole(ScratchFile(), -1);
    uint32_t got = 0;
    auto buffer = whole.Load(&got);
    if (!buffer || got != size || buffer[got] != 0 || (size && std::memcmp(buffer.get(), data, size) != 0))
        std::abort();

    for (int32_t index = 0; index < 4; ++index) {
        CFileLoader entry(ScratchFile(), index);
        entry.GetEntryOffset();
        uint32_t n = 0;
        auto bytes = entry.Load(&n);
        if (bytes && (n > size || bytes[n] != 0)) std::abort();
    }
    return 0;
}
