// The context-coded decompressor on arbitrary streams, and the coder's round trip.
#include <cstdint>
#include <vector>

#include "engine/ui/DibCompression.h"

// The first three bytes give the bit count, the next two the output capacity (at most 65535) and
// the rest the stream; six bytes leave at least one for it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const uint32_t bits = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16);
    const size_t capacity = size_t(data[3]) | (size_t(data[4]) << 8);
    std::vector<uint8_t> out(capacity);
    DecodeContextCoded(data + 5, size - 5, bits, out.data(), out.size());

    std::vector<uint8_t> stream;
    // The whole input is encoded, and the returned n goes back in as the decoder's bit count.
    const uint32_t n = EncodeContextCoded(data, size, stream);
    std::vector<uint8_t> back(size);
    if (DecodeContextCoded(stream.data(), stream.size(), n, back.data(), back.size()) != int64_t(size) ||
        back != std::vector<uint8_t>(data, data + size))
        __builtin_trap();
    return 0;
}
