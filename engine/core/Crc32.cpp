/*
 * Computes a CRC a byte at a time from a 256-entry table built on the first call. Passing one
 * result as the next start gives the same value as a single run over the joined bytes.
 */
#include "engine/core/Crc32.h"

#include <array>

namespace {

std::array<uint32_t, 256> BuildTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t entry = i << 24;
        // Entry 1 reaches the top bit after seven shifts, so the eighth leaves 0x04C11DB7.
        for (int bit = 0; bit < 8; ++bit) entry = (entry & 0x80000000u) ? (entry << 1) ^ 0x04C11DB7u : entry << 1;
        table[i] = entry;
    }
    return table;
}

}  // namespace

uint32_t Crc32(uint32_t start, const void* bytes, std::ptrdiff_t count) {
    static const std::array<uint32_t, 256> table = BuildTable();
    uint32_t crc = start;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (std::ptrdiff_t i = 0; i < count; ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ p[i]];
    return crc;
}
