// Facts about the machine.
#pragma once

#include <cstdint>

namespace platform {

// Total physical memory in bytes (0 when unknown).
uint64_t GetPhysicalMemoryBytes();

// Sixteen random bytes that name something uniquely, from the system's random source.
void CreateGuid(uint8_t out[16]);

}  // namespace platform
