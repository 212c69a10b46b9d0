// Small helpers of the image library's tests: CD blocks built by hand and reading pixels of
// 16-bit buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/Dib.h"

namespace dibtest {

// A "CD" block header with palette; rows are appended by the caller.
inline std::vector<uint8_t> CDHeader(int width, int height, bool runCoded, const std::vector<uint16_t>& palette,
                                     int depth = 15) {
    std::vector<uint8_t> b(33, 0);
    b[0] = 'C';
    b[1] = 'D';
    StoreU16(&b[6], uint16_t(width));
    StoreU16(&b[8], uint16_t(height));
    b[10] = runCoded ? 1 : 0;
    StoreU16(&b[11], uint16_t(palette.size()));
    b[13] = uint8_t(depth);
    for (uint16_t c : palette) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

// Appends a run-coded pixel area: the row table, then each row's codes as given.
inline void AppendRows(std::vector<uint8_t>& b, const std::vector<std::vector<uint8_t>>& rows) {
    const size_t table = b.size();
    b.resize(table + 4 * rows.size());
    for (size_t y = 0; y < rows.size(); ++y) {
        StoreU32(&b[table + 4 * y], uint32_t(b.size()));
        b.insert(b.end(), rows[y].begin(), rows[y].end());
    }
    StoreU32(&b[2], uint32_t(b.size()));
}

// A code with a u16 count.
inline std::vector<uint8_t> Code(uint8_t code, uint16_t n, std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> v = {code, uint8_t(n), uint8_t(n >> 8)};
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// A 16-bit pixel buffer.
struct Buffer16 {
    int width, height;
    std::vector<uint8_t> bytes;
    Buffer16(int w, int h, uint16_t fill = 0) : width(w), height(h), bytes(size_t(w) * h * 2) {
        for (int i = 0; i < w * h; ++i) StoreU16(&bytes[2 * size_t(i)], fill);
    }
    uint16_t At(int x, int y) const { return LoadU16(&bytes[(size_t(y) * width + x) * 2]); }
    int Pitch() const { return width * 2; }
};

}  // namespace dibtest
