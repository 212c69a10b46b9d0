// The context coder of palettised pixel data: an order-1 model in which every previous byte has a
// table of up to 15 likely successors, an escape with an 8-bit literal, and run lengths for
// repeats; fields packed least significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes data (at least one byte). out receives (bits + 7) / 8 stream bytes; returns the bit
// count (0 for empty data).
uint32_t EncodeContextCoded(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Decodes a stream of bitCount bits held in streamSize bytes into out, which has room for
// capacity bytes. Returns the number of bytes produced, or -1 when the stream is malformed, ends
// before its bit count, or would write past capacity.
int64_t DecodeContextCoded(const uint8_t* stream, size_t streamSize, uint32_t bitCount, uint8_t* out,
                           size_t capacity);
