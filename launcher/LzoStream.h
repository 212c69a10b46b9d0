// One LZO1X block unpacked as a stream: the packed bytes are pulled in pieces and the unpacked
// ones pushed out in pieces, keeping only the last 64 KiB (a match reaches back at most 49151
// bytes), so that unpacking takes the same memory whatever the size. It checks what the
// library's bounds-checking unpacker checks: no read past the packed bytes, no match before the
// start, nothing past the announced size, the block's end marker last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Reads up to n bytes into out: how many arrived, 0 at the end, -1 on failure.
using LzoSource = std::function<int64_t(uint8_t* out, size_t n)>;
// Takes n unpacked bytes; false stops the unpacking.
using LzoSink = std::function<bool(const uint8_t* data, size_t n)>;

// Unpacks the packedSize bytes that source gives into exactly unpackedSize bytes for sink; false
// when the block is damaged, is shorter or longer, or unpacks to any other size.
bool LzoUnpackStream(const LzoSource& source, uint64_t packedSize, uint64_t unpackedSize, const LzoSink& sink);
