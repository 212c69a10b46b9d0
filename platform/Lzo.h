// LZO1X blocks: the packer (tools and tests make packed update files with it) and the
// bounds-checking unpacker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// True when the library's self-check passes (done once per process).
bool LzoInit();
// Packs data into one LZO1X-1 block; false when the library cannot be used.
bool LzoCompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
// Unpacks one block into exactly expectedSize bytes. False (out emptied) when the library cannot
// be used, the block is damaged or would overrun, or it unpacks to any other length.
bool LzoDecompress(const uint8_t* packed, size_t packedSize, size_t expectedSize,
                   std::vector<uint8_t>& out);

}  // namespace platform
