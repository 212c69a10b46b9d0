// Little-endian fields of template blocks and module blobs, read and written in place. Blobs sit
// at any byte offset inside a block, so every field goes through memcpy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Vector3.h"

namespace pbytes {

inline uint32_t U32(const uint8_t* p, size_t offset) {
    return uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 | uint32_t(p[offset + 2]) << 16 |
           uint32_t(p[offset + 3]) << 24;
}
inline int32_t I32(const uint8_t* p, size_t offset) { return int32_t(U32(p, offset)); }
inline float F32(const uint8_t* p, size_t offset) {
    const uint32_t u = U32(p, offset);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline CVector3 Vector(const uint8_t* p, size_t offset) {
    return {F32(p, offset), F32(p, offset + 4), F32(p, offset + 8)};
}
inline CColor Color(const uint8_t* p, size_t offset) {
    return CColor(p[offset + 2], p[offset + 1], p[offset], p[offset + 3]);
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}
inline void PutI32(std::vector<uint8_t>& out, int32_t v) { PutU32(out, uint32_t(v)); }
inline void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(out, u);
}
inline void PutVector(std::vector<uint8_t>& out, const CVector3& v) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}
inline void PutColor(std::vector<uint8_t>& out, const CColor& c) {
    const uint8_t b[4] = {c.blue, c.green, c.red, c.alpha};
    out.insert(out.end(), b, b + 4);
}
// A NUL-terminated name in a field of size bytes, cut to size - 1 characters.
inline void PutName(std::vector<uint8_t>& out, const char* name, size_t size) {
    const size_t start = out.size();
    out.resize(start + size, 0);
    if (!name) return;
    for (size_t i = 0; i + 1 < size && name[i]; ++i) out[start + i] = uint8_t(name[i]);
}
inline void PatchU32(std::vector<uint8_t>& out, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + size_t(i)] = uint8_t(v >> (8 * i));
}
// The name stored in a field of size bytes, without reading past it.
inline std::string Name(const uint8_t* p, size_t offset, size_t size) {
    size_t n = 0;
    while (n < size && p[offset + n]) ++n;
    return std::string(reinterpret_cast<const char*>(p + offset), n);
}

}  // namespace pbytes
