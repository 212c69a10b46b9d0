// Fields of the packed little-endian records that level meshes carry (attach effects, cloud
// regions and layers): copied byte for byte, so offsets need not be aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/Color.h"

namespace recordbytes {

template <class T>
T Get(const uint8_t* record, size_t offset) {
    T v{};
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

template <class T>
void Put(uint8_t* record, size_t offset, T v) {
    std::memcpy(record + offset, &v, sizeof v);
}

// Colours are stored blue, green, red, alpha.
inline CColor GetColor(const uint8_t* record, size_t offset) {
    CColor c;
    c.blue = record[offset], c.green = record[offset + 1], c.red = record[offset + 2], c.alpha = record[offset + 3];
    return c;
}

inline void PutColor(uint8_t* record, size_t offset, const CColor& c) {
    record[offset] = c.blue, record[offset + 1] = c.green, record[offset + 2] = c.red, record[offset + 3] = c.alpha;
}

}  // namespace recordbytes
