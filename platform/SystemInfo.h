// Facts about the machine.
#pragma once

#include <cstdint>

namespace platform {

// Total physical memory in bytes (0 when unknown).
uint64_t GetPhysicalMemoryBytes();

}  // namespace platform
