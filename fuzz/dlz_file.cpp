// Any bytes as a ".dlz" update file: it unpacks to exactly its announced size or is refused,
// without reading or writing outside.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "launcher/UpdateFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    std::vector<uint8_t> out;
    if (UnpackDlz(file, out)) {
        const uint32_t announced = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                                   (uint32_t(data[3]) << 24);
        if (out.size() != announced) __builtin_trap();
        // What unpacks packs again and comes back the same.
        std::vector<uint8_t> again, back;
        if (!PackDlz(out, again) || !UnpackDlz(again, back) || back != out) __builtin_trap();
    } else if (!out.empty()) {
        __builtin_trap();
    }
    return 0;
}
