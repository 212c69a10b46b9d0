// Any bytes as a ".dlz" update file: it unpacks to exactly its announced size or is refused,
// without reading or writing outside, and exactly when the LZO library's own bounds-checking
// unpacker takes the block, to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "launcher/UpdateFiles.h"
#include "platform/Lzo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    std::vector<uint8_t> out;
    const bool unpacked = UnpackDlz(file, out);
    if (size >= 8) {
        const uint32_t announced = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                                   (uint32_t(data[3]) << 24);
        const uint32_t packed = uint32_t(data[4]) | (uint32_t(data[5]) << 8) | (uint32_t(data[6]) << 16) |
                                (uint32_t(data[7]) << 24);
        // Sizes small enough that the library's whole-buffer unpacking is cheap.
        if (packed <= size - 8 && announced <= (1u << 20)) {
            std::vector<uint8_t> library;
            const bool taken = platform::LzoDecompress(data + 8, packed, announced, library);
            if (announced <= uint64_t(packed) * 256 && (taken != unpacked || (taken && library != out)))
                __builtin_trap();
        }
    }
    if (unpacked) {
        // What unpacks packs again and comes back the same.
        std::vector<uint8_t> again, back;
        if (!PackDlz(out, again) || !UnpackDlz(again, back) || back != out) __builtin_trap();
    } else if (!out.empty()) {
        __builtin_trap();
    }
    return 0;
}
