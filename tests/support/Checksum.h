// A byte-wise running hash (64-bit FNV-1a) of values as they lie in memory, for tests that pin what
// a run gave.
#pragma once

#include <cstdint>
#include <cstring>

namespace testsupport {

struct Checksum {
    uint64_t value = 1469598103934665603ull;
    template <typename T>
    void Add(const T& v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes) value = (value ^ b) * 1099511628211ull;
    }
};

}  // namespace testsupport
