// CRC-32, polynomial 0x04C11DB7, most significant bit first, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues the CRC from start over count bytes; a count below 1 returns start.
uint32_t Crc32(uint32_t start, const void* bytes, std::ptrdiff_t count);
